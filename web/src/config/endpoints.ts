// Base addresses of the network services the interface talks to directly. Each is a build
// setting (a Vite variable named like the back end's CMake cache variable) with the real
// service as default. Validation lives here so the build and the page agree on the rules.
// Test builds of the desktop app may replace them at run time (see withRuntimeOverrides).

export type EndpointKey = 'MODRINTH_API' | 'MODRINTH_SITE' | 'MODRINTH_CDN' | 'PANEL' | 'AVATAR';

export const endpointDefaults: Record<EndpointKey, string> = {
  MODRINTH_API: 'https://api.modrinth.com/v2',
  MODRINTH_SITE: 'https://modrinth.com',
  MODRINTH_CDN: 'https://cdn.modrinth.com',
  PANEL: 'https://panel.tarnwick.com',
  AVATAR: 'https://mc-heads.net',
};

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * Checks one base address and returns it without a trailing slash. Only https is accepted,
 * except plain http on a loopback host, which is what test builds point at their fixtures.
 * Throws an Error naming the setting when the value is unusable.
 */
export function validateBaseUrl(name: string, value: string): string {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`${name}: not an absolute URL: ${JSON.stringify(value)}`);
  }
  const loopbackHttp = url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname);
  if (url.protocol !== 'https:' && !loopbackHttp) {
    throw new Error(`${name}: must be an https address (http only on loopback): ${JSON.stringify(value)}`);
  }
  if (url.username || url.password || url.search || url.hash) {
    throw new Error(`${name}: must not carry credentials, a query or a fragment: ${JSON.stringify(value)}`);
  }
  return (url.origin + url.pathname).replace(/\/+$/, '');
}

/** Resolves every endpoint from a map of build variables (TARNWICK_URL_<KEY>), defaults filling gaps. */
export function resolveEndpoints(vars: Record<string, string | undefined>): Record<EndpointKey, string> {
  const out = {} as Record<EndpointKey, string>;
  for (const key of Object.keys(endpointDefaults) as EndpointKey[]) {
    const name = `TARNWICK_URL_${key}`;
    const given = vars[name];
    out[key] = validateBaseUrl(name, given && given.trim() !== '' ? given.trim() : endpointDefaults[key]);
  }
  return out;
}

/**
 * The compiled-in addresses with the ones a test build of the desktop app handed to the page
 * (an object from key to base address that the shell defines before the bundle runs; release
 * builds never define it). A handed address that fails the same checks as a build setting is
 * ignored with a warning, so a broken test file can never point the page somewhere odd.
 */
export function withRuntimeOverrides(
  compiled: Record<EndpointKey, string>,
  handed: unknown,
): Record<EndpointKey, string> {
  if (handed === null || typeof handed !== 'object' || Array.isArray(handed)) return compiled;
  const out = { ...compiled };
  for (const key of Object.keys(endpointDefaults) as EndpointKey[]) {
    const value = (handed as Record<string, unknown>)[key];
    if (typeof value !== 'string') continue;
    try {
      out[key] = validateBaseUrl(key, value);
    } catch (e) {
      console.warn('ignoring the service address handed to the page:', e instanceof Error ? e.message : String(e));
    }
  }
  return out;
}

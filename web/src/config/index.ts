import { resolveEndpoints, withRuntimeOverrides } from './endpoints';

// Resolved once when the bundle loads; the build already refused unusable values, so this
// only fails if someone bypasses the Vite config. The shell of a test build defines
// __TARNWICK_ENDPOINTS__ before the bundle runs, so its fixtures win over the built-in bases.
const endpoints = withRuntimeOverrides(
  resolveEndpoints({
    TARNWICK_URL_MODRINTH_API: import.meta.env.TARNWICK_URL_MODRINTH_API,
    TARNWICK_URL_MODRINTH_SITE: import.meta.env.TARNWICK_URL_MODRINTH_SITE,
    TARNWICK_URL_MODRINTH_CDN: import.meta.env.TARNWICK_URL_MODRINTH_CDN,
    TARNWICK_URL_PANEL: import.meta.env.TARNWICK_URL_PANEL,
    TARNWICK_URL_AVATAR: import.meta.env.TARNWICK_URL_AVATAR,
  }),
  typeof window === 'undefined' ? undefined : (window as { __TARNWICK_ENDPOINTS__?: unknown }).__TARNWICK_ENDPOINTS__,
);

/** Mod platform API (version 2) base. */
export const MODRINTH_API_BASE = endpoints.MODRINTH_API;
/** Mod platform web site, for links to project pages. */
export const MODRINTH_SITE_BASE = endpoints.MODRINTH_SITE;
/** Mod platform file host. */
export const MODRINTH_CDN_BASE = endpoints.MODRINTH_CDN;
/** Hosting panel web site root; API paths and panel pages are appended verbatim. */
export const PANEL_BASE_URL = endpoints.PANEL;
/** Public head-image service; images live at `/avatar/{name}/{size}`. */
export const AVATAR_BASE_URL = endpoints.AVATAR;

/** The maker's community pages behind the sidebar's footer buttons. */
export const communityLinks = {
  discord: 'https://discord.gg/tarnwick',
  twitter: 'https://x.com/tarnwick',
  youtube: 'https://www.youtube.com/@tarnwick',
  github: 'https://github.com/tarnwick',
} as const;

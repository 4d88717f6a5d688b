import http from 'node:http';
import type { AddressInfo } from 'node:net';

// A loopback HTTP fixture standing in for one remote service. Tests script it through its
// control paths (so a test process other than the one that started it can drive it):
//   POST /__control/reset             forget routes and the request log
//   POST /__control/route  {route}    add a scripted answer (later routes win)
//   GET  /__control/log               the requests seen so far
// Every answer carries CORS headers; preflight requests are answered and not logged.

export interface ScriptedRoute {
  method: string;
  path: string; // exact path, or a prefix when it ends with '*'
  query?: Record<string, string>; // query parameters that must hold these values
  status?: number;
  statusText?: string;
  headers?: Record<string, string>;
  body?: unknown; // a string is sent as is, anything else as JSON
  raw?: boolean; // send body as text with no JSON content type
  delayMs?: number;
  hang?: boolean; // never answer
  drop?: boolean; // close the connection without an answer (service down)
  times?: number; // answer this many times, then fall through
}

export interface LoggedRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: string;
}

export interface RunningFixture {
  name: string;
  url: string;
  close(): Promise<void>;
}

const PNG_1PX = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

function cors(res: http.ServerResponse) {
  res.setHeader('Access-Control-Allow-Origin', '*');
  res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, DELETE, OPTIONS');
  res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type, Accept');
  res.setHeader('Access-Control-Max-Age', '600');
}

function matches(route: ScriptedRoute, method: string, url: URL) {
  if (route.method !== '*' && route.method.toUpperCase() !== method) return false;
  if (route.query && Object.entries(route.query).some(([k, v]) => url.searchParams.get(k) !== v)) return false;
  const path = url.pathname;
  return route.path.endsWith('*') ? path.startsWith(route.path.slice(0, -1)) : route.path === path;
}

export async function startFixture(name: string, opts: { avatars?: boolean } = {}): Promise<RunningFixture> {
  let routes: (ScriptedRoute & { used: number })[] = [];
  let log: LoggedRequest[] = [];
  const hanging = new Set<http.ServerResponse>();

  const server = http.createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      const url = new URL(req.url ?? '/', 'http://fixture');
      const method = (req.method ?? 'GET').toUpperCase();
      cors(res);
      if (method === 'OPTIONS') {
        res.writeHead(204).end();
        return;
      }
      if (url.pathname.startsWith('/__control/')) {
        res.setHeader('Content-Type', 'application/json');
        if (url.pathname === '/__control/reset') {
          routes = [];
          log = [];
          for (const h of hanging) h.destroy();
          hanging.clear();
          res.end('{}');
        } else if (url.pathname === '/__control/route') {
          routes.push({ ...(JSON.parse(body) as ScriptedRoute), used: 0 });
          res.end('{}');
        } else if (url.pathname === '/__control/log') {
          res.end(JSON.stringify(log));
        } else {
          res.writeHead(404).end('{}');
        }
        return;
      }
      const headers: Record<string, string> = {};
      for (const [k, v] of Object.entries(req.headers)) headers[k] = Array.isArray(v) ? v.join(', ') : String(v);
      log.push({ method, path: url.pathname + url.search, headers, body });

      const route = [...routes].reverse().find((r) => matches(r, method, url) && (r.times === undefined || r.used < r.times));
      if (!route) {
        if (opts.avatars && url.pathname.startsWith('/avatar/')) {
          res.writeHead(200, { 'Content-Type': 'image/png' }).end(PNG_1PX);
          return;
        }
        res.writeHead(404, 'Not Found', { 'Content-Type': 'application/json' }).end(JSON.stringify({ error: `no fixture route for ${method} ${url.pathname}` }));
        return;
      }
      route.used += 1;
      if (route.hang) {
        hanging.add(res);
        return;
      }
      if (route.drop) {
        req.socket.destroy();
        return;
      }
      const send = () => {
        const status = route.status ?? 200;
        const extra = route.headers ?? {};
        if (route.body === undefined) {
          res.writeHead(status, route.statusText ?? '', extra).end();
        } else if (typeof route.body === 'string') {
          res.writeHead(status, route.statusText ?? '', { 'Content-Type': route.raw ? 'text/plain' : 'application/json', ...extra }).end(route.body);
        } else {
          res.writeHead(status, route.statusText ?? '', { 'Content-Type': 'application/json', ...extra }).end(JSON.stringify(route.body));
        }
      };
      if (route.delayMs) setTimeout(send, route.delayMs);
      else send();
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    name,
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((resolve) => {
      for (const h of hanging) h.destroy();
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}

/** The test side of a fixture: scripting and reading its log over its control paths. */
export class FixtureClient {
  constructor(readonly url: string) {}
  async reset() {
    await fetch(`${this.url}/__control/reset`, { method: 'POST' });
  }
  async route(route: ScriptedRoute) {
    await fetch(`${this.url}/__control/route`, { method: 'POST', body: JSON.stringify(route) });
  }
  async requests(): Promise<LoggedRequest[]> {
    return (await fetch(`${this.url}/__control/log`)).json() as Promise<LoggedRequest[]>;
  }
}

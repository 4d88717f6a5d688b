// The fake of window.__TARNWICK__ that page tests inject before the bundle runs. It has the
// shape of the shell's bridge object and adds a test handle, window.__TARNWICK_FAKE__.

/** One scripted answer: a reply, a string rejection, or a call that stays pending. */
export type FakeReply = { ok: unknown } | { err: string } | { pending: true };

export interface FakeBridgeConfig {
  /** Per command: one reply for every call, or a list used in order (the last one repeats). */
  replies?: Record<string, FakeReply | FakeReply[]>;
  label?: string;
}

export interface FakeCall {
  command: string;
  args: Record<string, unknown>;
  /** Keys present on the sent object, also those whose value is undefined. */
  keys: string[];
}

// Runs in the page (serialised by Playwright), so it must be self-contained.
export function installFakeBridge(config: FakeBridgeConfig) {
  const replies = config.replies ?? {};
  const used: Record<string, number> = {};
  const calls: FakeCall[] = [];
  const pending: { command: string; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const listeners = new Map<number, { event: string; handler: (m: unknown) => void }>();
  let nextId = 1;

  function next(command: string): FakeReply | undefined {
    const r = replies[command];
    if (r === undefined) return undefined;
    if (!Array.isArray(r)) return r;
    const i = used[command] ?? 0;
    used[command] = i + 1;
    return r[Math.min(i, r.length - 1)];
  }

  const fake = {
    calls,
    pendingCount: () => pending.length,
    settle(index: number, reply: FakeReply) {
      const p = pending[index];
      if (!p) throw new Error(`no pending call ${index}`);
      if ('ok' in reply) p.resolve(reply.ok);
      else if ('err' in reply) p.reject(reply.err);
    },
    listenerCount: (event: string) => [...listeners.values()].filter((l) => l.event === event).length,
    __emit(event: string, payload: unknown) {
      for (const [id, l] of [...listeners]) if (l.event === event) l.handler({ event, id, payload });
    },
  };

  const bridge = {
    currentWindow: { label: config.label ?? 'main' },
    invoke(command: string, args?: Record<string, unknown>) {
      const sent = args ?? {};
      calls.push({ command, args: JSON.parse(JSON.stringify(sent)), keys: Object.keys(sent) });
      const reply = next(command);
      if (reply === undefined) {
        if (command.startsWith('window:') || command.startsWith('opener:')) return Promise.resolve(null);
        return Promise.reject(`no scripted reply for ${command}`);
      }
      if ('pending' in reply) {
        return new Promise((resolve, reject) => pending.push({ command, resolve, reject }));
      }
      if ('err' in reply) return Promise.reject(reply.err);
      return Promise.resolve(reply.ok);
    },
    listen(event: string, handler: (m: unknown) => void) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      calls.push({ command: 'event:listen', args: { event }, keys: ['event'] });
      return Promise.resolve(async () => {
        listeners.delete(id);
        calls.push({ command: 'event:unlisten', args: { event, id }, keys: ['event', 'id'] });
      });
    },
  };
  Object.defineProperty(window, '__TARNWICK__', { value: bridge, configurable: false, writable: false });
  Object.defineProperty(window, '__TARNWICK_FAKE__', { value: fake, configurable: false, writable: false });
}

import type { TarnwickBridge, TarnwickEventMessage, Unsubscribe } from './types';

// The only module that reads window.__TARNWICK__. The shell injects it before the bundle runs,
// so its presence decides the run mode for the life of the page.

function bridge(): TarnwickBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TARNWICK__;
}

/** True inside the desktop app (the shell's bridge object is present). Evaluated per call. */
export function isDesktopApp(): boolean {
  return bridge() !== undefined;
}

/** The current window's label from the bridge's metadata; the app has the one window "main". */
export function currentWindowLabel(): string {
  return bridge()?.currentWindow?.label || 'main';
}

/**
 * Drops keys whose value is undefined (the wire format leaves them out), in nested plain
 * objects too, so what the bridge receives is exactly what reaches the back end.
 */
export function compactArgs<T>(value: T): T {
  if (Array.isArray(value)) return value.map((v) => compactArgs(v)) as T;
  if (value !== null && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value as Record<string, unknown>)) {
      if (v !== undefined) out[k] = compactArgs(v);
    }
    return out as T;
  }
  return value;
}

/**
 * Calls a command through the bridge. Rejects with the back end's error value unchanged (a
 * plain string for every command of this program). Without a bridge it rejects with
 * Error("native") and calls nothing.
 */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(new Error('native'));
  try {
    return b.invoke(command, compactArgs(args)) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Like invoke, named for the callers that rely on the web-preview refusal. */
export function invokeDesktop<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(command, args);
}

/** Subscribes to an event from any source; the handler receives the whole message. */
export function listen<T = unknown>(event: string, handler: (message: TarnwickEventMessage<T>) => void): Promise<Unsubscribe> {
  const b = bridge();
  if (!b) return Promise.reject(new Error('native'));
  try {
    return b.listen<T>(event, handler);
  } catch (e) {
    return Promise.reject(e);
  }
}

/** The text to show for a failure: an Error's message, else the rejected value as text. */
export function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

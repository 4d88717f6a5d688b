import { useEffect, useState } from 'react';
import { createExternalStore, useExternalStore, type ExternalStore } from '../../../lib/externalStore';

export type ToastTone = 'success' | 'error' | 'info';

export interface Toast {
  id: string;
  title: string;
  body?: string;
  tone: ToastTone;
  ttlMs: number;
}

export interface ToastInput {
  title: string;
  body?: string;
  tone?: ToastTone;
  ttlMs?: number;
}

export const MAX_TOASTS = 5;
export const DEFAULT_TTL_MS = 3800;
export const ERROR_TTL_MS = 5500;

// Counts toasts since the page loaded; part of every toast id.
let toastCounter = 0;

export interface ToastStore {
  store: ExternalStore<Toast[]>;
  push(input: ToastInput): string;
  success(title: string, body?: string): string;
  error(title: string, body?: string): string;
  info(title: string, body?: string): string;
  dismiss(id: string): void;
  /** Stops a toast's timer: the user opened its whole text and it stays until dismissed. */
  keep(id: string): void;
  /** Drops every toast and its timer: toasts belong to the session that showed them. */
  clear(): void;
  destroy(): void;
}

export function createToastStore(now: () => number = Date.now): ToastStore {
  const store = createExternalStore<Toast[]>([]);
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  const remove = (id: string) => store.set((list) => (list.some((t) => t.id === id) ? list.filter((t) => t.id !== id) : list));
  const api: ToastStore = {
    store,
    push({ title, body, tone = 'info', ttlMs = DEFAULT_TTL_MS }) {
      toastCounter += 1;
      const id = `t.${now()}.${toastCounter}`;
      const toast: Toast = { id, title, tone, ttlMs, ...(body !== undefined ? { body } : {}) };
      store.set((list) => [...list, toast].slice(-MAX_TOASTS));
      // An evicted toast keeps its timer; removing it later simply finds nothing.
      timers.set(id, setTimeout(() => {
        timers.delete(id);
        remove(id);
      }, ttlMs));
      return id;
    },
    success: (title, body) => api.push({ title, body, tone: 'success', ttlMs: DEFAULT_TTL_MS }),
    error: (title, body) => api.push({ title, body, tone: 'error', ttlMs: ERROR_TTL_MS }),
    info: (title, body) => api.push({ title, body, tone: 'info', ttlMs: DEFAULT_TTL_MS }),
    dismiss(id) {
      const t = timers.get(id);
      if (t !== undefined) clearTimeout(t);
      timers.delete(id);
      remove(id);
    },
    keep(id) {
      const t = timers.get(id);
      if (t !== undefined) clearTimeout(t);
      timers.delete(id);
    },
    clear() {
      api.destroy();
      store.set([]);
    },
    destroy() {
      for (const t of timers.values()) clearTimeout(t);
      timers.clear();
    },
  };
  return api;
}

export function useToastStore() {
  const [api] = useState(() => createToastStore());
  const toasts = useExternalStore(api.store);
  useEffect(() => () => api.destroy(), [api]);
  return { toasts, push: api.push, success: api.success, error: api.error, info: api.info, dismiss: api.dismiss, keep: api.keep, clear: api.clear };
}

import { useState } from 'react';
import { createExternalStore, useExternalStore, type ExternalStore } from '../../../lib/externalStore';

export interface ConfirmOptions {
  title: string;
  body?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  tone?: string;
}

export interface OpenPrompt extends ConfirmOptions {
  id: string;
}

export interface ConfirmStore {
  store: ExternalStore<OpenPrompt | null>;
  confirm(options: ConfirmOptions): Promise<boolean>;
  answer(value: boolean): void;
}

export function createConfirmStore(now: () => number = Date.now): ConfirmStore {
  const store = createExternalStore<OpenPrompt | null>(null);
  let pending: ((value: boolean) => void) | null = null;
  const api: ConfirmStore = {
    store,
    confirm(options) {
      // Only one prompt at a time: a prompt still open when another is asked counts as declined.
      if (pending) api.answer(false);
      return new Promise<boolean>((resolve) => {
        pending = resolve;
        store.set({ ...options, id: `c.${now()}` });
      });
    },
    answer(value) {
      const resolve = pending;
      pending = null;
      if (!resolve) return;
      store.set(null);
      resolve(value);
    },
  };
  return api;
}

export function useConfirmStore() {
  const [api] = useState(() => createConfirmStore());
  const prompt = useExternalStore(api.store);
  return { prompt, confirm: api.confirm, answer: api.answer };
}

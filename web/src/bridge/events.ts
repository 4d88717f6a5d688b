import { isDesktopApp, listen } from './runtime';
import type { LifecycleMessage, LogLine, McInstallProgress, ProgressEvent, Unsubscribe } from './types';

// One subscription per back-end event. Each hands only the payload on, and resolves to the
// unsubscribe function, or to null in the web preview (nothing is subscribed there).

export type Subscribe<T> = (handler: (payload: T) => void) => Promise<Unsubscribe | null>;

function subscriber<T>(event: string): Subscribe<T> {
  return async (handler) => {
    if (!isDesktopApp()) return null;
    return listen<T>(event, (message) => handler(message.payload));
  };
}

export const onInstallProgress: Subscribe<ProgressEvent> = subscriber('install:progress');
export const onLaunchInstall: Subscribe<McInstallProgress> = subscriber('launch:install');
export const onLaunchLine: Subscribe<LogLine> = subscriber('launch:line');
export const onLaunchLifecycle: Subscribe<LifecycleMessage> = subscriber('launch:lifecycle');

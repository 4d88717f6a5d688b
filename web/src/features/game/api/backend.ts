import {
  errorText, killInstance, launchInstance, onLaunchInstall, onLaunchLifecycle, onLaunchLine, runningSessions,
  type LaunchOptions, type RunningSession, type Subscribe,
} from '../../../bridge';

/** The session store's only route to the back end; tests hand it a fake of this shape. */
export interface GameBackend {
  launchInstance(options: LaunchOptions): Promise<unknown>;
  killInstance(sessionId: string): Promise<unknown>;
  runningSessions(): Promise<RunningSession[]>;
  onLaunchLine: Subscribe<unknown>;
  onLaunchLifecycle: Subscribe<unknown>;
  onLaunchInstall: Subscribe<unknown>;
}

export const bridgeBackend: GameBackend = {
  launchInstance,
  killInstance,
  runningSessions,
  onLaunchLine: onLaunchLine as Subscribe<unknown>,
  onLaunchLifecycle: onLaunchLifecycle as Subscribe<unknown>,
  onLaunchInstall: onLaunchInstall as Subscribe<unknown>,
};

export { errorText };

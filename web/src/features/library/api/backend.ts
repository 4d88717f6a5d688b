import {
  awaitInstall, cancelInstall, errorText, installModpack, isDesktopApp, onInstallProgress,
  type InstallReport, type Subscribe,
} from '../../../bridge';

/** The library's only route to the back end; tests hand the store a fake of this shape. */
export interface LibraryBackend {
  isDesktop(): boolean;
  installModpack(slug: string, jobId: string): Promise<InstallReport>;
  /** The end of a job started before the interface was reloaded; null when the back end does not know it. */
  awaitInstall(jobId: string): Promise<InstallReport | null>;
  cancelInstall(jobId: string): Promise<unknown>;
  onInstallProgress: Subscribe<unknown>;
}

export const bridgeBackend: LibraryBackend = {
  isDesktop: isDesktopApp,
  installModpack,
  awaitInstall,
  cancelInstall,
  onInstallProgress: onInstallProgress as Subscribe<unknown>,
};

export { errorText };
export type { InstallReport };

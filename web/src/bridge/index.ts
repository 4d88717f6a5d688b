export * from './types';
export { isDesktopApp, invoke, invokeDesktop, listen, errorText, compactArgs, currentWindowLabel } from './runtime';
export * from './commands';
export * from './events';
export { minimizeWindow, toggleMaximizeWindow, closeWindow } from './window';
export { openExternal, folderUrl, allowedExternalUrl } from './opener';
export { openFolder, folderFailure, type FolderFailure } from './folder';
export { holdSubscriptions, useBridgeEvent } from './subscriptions';

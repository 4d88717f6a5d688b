import { currentWindowLabel, invoke, isDesktopApp } from './runtime';

// The custom title bar's three buttons. They never throw: a refused or failed call is only
// worth a warning in the developer console.

function windowCommand(command: 'minimize' | 'toggle_maximize' | 'close'): void {
  if (!isDesktopApp()) return;
  invoke(`window:${command}`, { label: currentWindowLabel() }).catch((e) => {
    console.warn(`window ${command} failed`, e);
  });
}

export function minimizeWindow(): void {
  windowCommand('minimize');
}

export function toggleMaximizeWindow(): void {
  windowCommand('toggle_maximize');
}

export function closeWindow(): void {
  windowCommand('close');
}

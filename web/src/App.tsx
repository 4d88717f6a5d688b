import { useEffect, useState } from 'react';
import { getSystemInfo, isDesktopApp, type SystemInfo } from './bridge';
import { Backdrop } from './components/ui/Backdrop';
import { Logo } from './components/ui/Logo';

// Until the application frame lands: the logo, and a proof that the bridge answers.
export function App() {
  const desktop = isDesktopApp();
  const [info, setInfo] = useState<SystemInfo | null | 'pending'>(desktop ? 'pending' : null);
  useEffect(() => {
    if (!desktop) return;
    let gone = false;
    getSystemInfo().then((r) => {
      if (!gone) setInfo(r);
    });
    return () => {
      gone = true;
    };
  }, [desktop]);
  return (
    <div className="flex h-full flex-col items-center justify-center gap-6">
      <Backdrop />
      <Logo size={210} animated />
      <h1 className="font-display text-2xl font-extrabold tracking-tight">Tarnwick Launcher</h1>
      <p data-testid="bridge-status" className="font-mono text-xs text-ink-200">
        {!desktop && 'Web preview'}
        {desktop && info === 'pending' && 'Asking the back end...'}
        {desktop && info === null && 'system_info: no answer'}
        {desktop && info !== null && info !== 'pending' &&
          `system_info: ${info.os} ${info.arch} ${info.hostname} ${info.totalMemoryMb} MB`}
      </p>
    </div>
  );
}

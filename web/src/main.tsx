import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { MotionConfig } from 'motion/react';
import './styles/index.css';
import { App } from './App';
import { watchWindowAway } from './lib/windowAway';
import { sendDiscoverSearchesAhead } from './features/catalogue/discover/DiscoverView';
import { readStoredSession } from './features/preferences/store/storedSession';
import { readPreferences } from './features/preferences/store/preferences';
import { initialTab } from './features/shell/store/shellLogic';
import { restoredTab, takeRestoreNotice } from './features/shell/store/restore';
import { takeStorageNotice } from './features/storage/store/storageNotice';
import { StorageNoticeBanner } from './features/storage/components/StorageNoticeBanner';

watchWindowAway();

// Set when the desktop shell brought this page back after its web process ended.
const restored = takeRestoreNotice();
// Set when the desktop shell had to mend, set aside or leave out the window's stored data.
const storageNotice = takeStorageNotice();

// A returning user starts on a view of the application; when that is Discover, its searches go
// out now rather than once the interface is built, so their answers are there when it shows.
const prefs = readPreferences();
if (readStoredSession() && (restored ? restoredTab(prefs) : initialTab(prefs)) === 'discover') sendDiscoverSearchesAhead();

// Users who ask for reduced motion get the animation library's fades without movement.
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <MotionConfig reducedMotion="user">
      <App restored={restored} />
      <StorageNoticeBanner fromShell={storageNotice} />
    </MotionConfig>
  </StrictMode>,
);

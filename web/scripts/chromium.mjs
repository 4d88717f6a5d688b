// The one place that says how tests and tools start the system Chromium: never a downloaded
// browser, no network of its own, no GPU. Playwright's launch() gives every run a fresh profile.
export const chromiumPath = process.env.TARNWICK_CHROMIUM || '/usr/bin/chromium';
export const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

// Renders the logo mark (art/logo-mark.svg) into the PNG sizes the page and the window use.
// Run once by hand after changing the artwork; the PNGs are committed under public/.
// Uses the system Chromium only, so nothing is downloaded.
import { chromium } from 'playwright-core';
import { readFile, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { chromiumArgs, chromiumPath } from './chromium.mjs';

const here = fileURLToPath(new URL('..', import.meta.url));
const svg = await readFile(`${here}art/logo-mark.svg`, 'utf8');
const browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
try {
  for (const [size, name] of [[32, 'tarnwick-logo-32.png'], [64, 'tarnwick-logo-64.png'], [128, 'tarnwick-logo-128.png'], [256, 'tarnwick-logo-256.png'], [558, 'tarnwick-logo.png']]) {
    const page = await browser.newPage({ viewport: { width: size, height: size }, deviceScaleFactor: 1 });
    const sized = svg.replace('width="558" height="558"', `width="${size}" height="${size}"`);
    await page.setContent(`<html><body style="margin:0;background:transparent">${sized}</body></html>`);
    const png = await page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width: size, height: size } });
    await writeFile(`${here}public/${name}`, png);
    await page.close();
  }
} finally {
  await browser.close();
}

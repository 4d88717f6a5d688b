import { describe, expect, test } from 'vitest';
import { sessionPerTest } from './support/perTest';
import { previewStorage } from './support/accountFixtures';

// A folder that does not open says why in one sentence, with the folder's own path apart and
// selectable: never the desktop library's words, a file:// address or "%20".

const LIBRARY_KEY = 'modpack.launcher.library';
const SLOW_MACHINE_MS = 90_000;
const BACKUP = '/home/al/.local/share/Tarnwick Launcher/instances/Kept Pack/.tarnwick/backup/20260101T000000Z';

const open = sessionPerTest((lines) => {
  expect(lines.filter((l) => l.startsWith('pageerror'))).toEqual([]);
});

const keptJob = {
  id: 'Kept.1', packId: 'Kept', slug: 'kept-slug', name: 'Kept Pack', author: 'A', description: '', version: '1',
  iconUrl: null, progress: 1, state: 'done', startedAt: new Date().toISOString(), finishedAt: new Date().toISOString(),
  totalBytes: 1024, keptAside: 1, backupPath: BACKUP,
};

describe('Open folder on the kept-aside line', { timeout: SLOW_MACHINE_MS }, () => {
  test.each([
    ['the folder was deleted', `This folder no longer exists: ${BACKUP}`, 'This folder no longer exists.'],
    ['nothing on this desktop opens folders', `No program on this desktop opens folders: ${BACKUP}`,
      'No program on this desktop opens folders.'],
  ])('%s: one sentence, then the plain path', async (_why, reply, sentence) => {
    const s = await open({
      bridge: { replies: { 'opener:open_folder': { err: reply } } },
      storage: { ...previewStorage('downloads'), [LIBRARY_KEY]: JSON.stringify({ installed: [], downloads: [keptJob] }) },
    });
    const kept = s.page.getByTestId('download-kept');
    await kept.getByRole('button', { name: 'Open folder' }).click();
    const failure = kept.getByRole('alert');
    await failure.waitFor();
    expect(await failure.getByTestId('folder-failure-sentence').innerText()).toBe(sentence);
    const path = failure.getByTestId('folder-failure-path');
    expect(await path.innerText()).toBe(BACKUP);
    expect(await path.evaluate((e) => getComputedStyle(e).userSelect)).toBe('text');
    expect(await failure.innerText()).not.toMatch(/file:|%20|opener:/);
    expect((await s.calls()).filter((c) => c.command === 'opener:open_folder').map((c) => c.args)).toEqual([{ path: BACKUP }]);
  });
});

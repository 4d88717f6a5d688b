import { describe, expect, test } from 'vitest';
import { folderFailure } from './folder';

const backup = '/home/al/.local/share/Tarnwick Launcher/instances/Kept Pack/.tarnwick/backup/20260101T000000Z';

describe('a folder that did not open is told as a sentence with its path apart', () => {
  test.each([
    [`This folder no longer exists: ${backup}`, 'This folder no longer exists.', 'the folder was deleted'],
    [`No program on this desktop opens folders: ${backup}`, 'No program on this desktop opens folders.', 'no file manager'],
    [`The launcher opens only its own folders, and this is not one of them: ${backup}`,
      'The launcher opens only its own folders, and this is not one of them.', 'a refused folder'],
    ['The launcher did not answer opener:open_folder: the request to it was cut off',
      'The launcher did not answer opener:open_folder: the request to it was cut off', 'another failure stays whole'],
    [backup, backup, 'a text that is only the path is not cut to nothing'],
  ])('%s', (text, sentence, _why) => {
    expect(folderFailure(text, backup)).toEqual({ sentence, path: backup });
  });

  test('the path keeps its spaces and is never a file:// address', () => {
    const { sentence, path } = folderFailure(`This folder no longer exists: ${backup}`, backup);
    expect(path).toBe(backup);
    expect(`${sentence} ${path}`).not.toMatch(/file:|%20/);
  });
});

// npm test: the lint check, the unit tests (Vitest, jsdom) and the page tests (Vitest driving
// the system Chromium against the production bundle). Prints one summary line and exits
// non-zero when anything failed.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const tmp = mkdtempSync(join(tmpdir(), 'tarnwick-web-tests-'));
const env = { ...process.env, VITE_CONFIG_NATIVE_IGNORE_WARNING: 'true' };
let passed = 0;
let failed = 0;
let skipped = 0;
const problems = [];

function run(label, args) {
  console.log(`\n== ${label}`);
  const r = spawnSync(process.execPath, args, { cwd: root, env, stdio: 'inherit' });
  return r.status === 0;
}

function vitest(label, config, name) {
  const out = join(tmp, `${name}.json`);
  const ok = run(label, [
    'node_modules/vitest/vitest.mjs', 'run', '--config', config,
    '--reporter=default', '--reporter=json', `--outputFile.json=${out}`,
  ]);
  try {
    const report = JSON.parse(readFileSync(out, 'utf8'));
    passed += report.numPassedTests;
    failed += report.numFailedTests;
    skipped += report.numPendingTests + (report.numTodoTests ?? 0);
    if (!ok && report.numFailedTests === 0) problems.push(`${label}: runner failed outside any test`);
  } catch {
    problems.push(`${label}: no report (the run did not start)`);
  }
  return ok;
}

let ok = run('Lint (no HTML from remote text)', ['node_modules/eslint/bin/eslint.js', '--max-warnings=0', 'src', 'tests']);
if (!ok) problems.push('lint failed');
ok = vitest('Unit tests (Vitest, jsdom)', 'vitest.config.ts', 'unit') && ok;
ok = vitest('Page tests (Chromium, production bundle)', 'vitest.page.config.ts', 'page') && ok;
rmSync(tmp, { recursive: true, force: true });

console.log('\n== Interface test summary');
for (const p of problems) console.log(`problem: ${p}`);
console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
process.exit(ok && failed === 0 && problems.length === 0 ? 0 : 1);

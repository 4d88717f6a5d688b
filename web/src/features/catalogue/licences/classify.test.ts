import { describe, expect, test } from 'vitest';
import { classifyLicense, licenseTierStyle, packCapabilities } from './classify';

describe('classifyLicense', () => {
  test.each([
    ['MIT', 'permissive', 'Permissive'],
    ['BSD-3-Clause', 'permissive', 'Permissive'],
    ['WTFPL', 'permissive', 'Permissive'],
    ['Unlicense', 'permissive', 'Permissive'],
    ['0BSD', 'permissive', 'Permissive'],
    ['MPL-2.0', 'permissive', 'Permissive'],
    ['CC0-1.0', 'permissive', 'Permissive'],
    ['MIT-0', 'permissive', 'Permissive'],
    ['  Apache 2.0 ', 'permissive', 'Permissive'],
    ['GPL-3.0-only', 'copyleft', 'Share-alike'],
    ['LGPL-2.1-or-later', 'copyleft', 'Share-alike'],
    ['AGPL-3.0-or-later', 'copyleft', 'Share-alike'],
    ['EPL-2.0', 'copyleft', 'Share-alike'],
    ['gpl-2.0+', 'copyleft', 'Share-alike'],
    ['EPL-1.0', 'unknown', 'Unknown license'],
    ['ARR', 'no-redistribution', 'All rights reserved'],
    ['LicenseRef-All-Rights-Reserved', 'no-redistribution', 'All rights reserved'],
    ['CC-BY-4.0', 'creative-commons-share-alike', 'Creative Commons'],
    ['CC-BY-SA-4.0', 'creative-commons-share-alike', 'Creative Commons'],
    ['CC-BY-NC-SA-4.0', 'creative-commons-share-alike', 'Creative Commons'],
    ['CC-BY-NC-ND-4.0', 'no-redistribution', 'No derivatives'],
    ['', 'unknown', 'Unknown license'],
  ])('%j is %s (%s)', (id, tier, label) => {
    const info = classifyLicense(id);
    expect(info.tier).toBe(tier);
    expect(info.label).toBe(label);
    expect(info.raw).toStrictEqual({ id });
  });

  test.each([
    ['CC-BY-4.0', false, false, 'Creative Commons — modify and share, just keep attribution.'],
    ['CC-BY-NC-SA-4.0', true, false, 'Non-commercial use only. You can modify and share, but only for non-paid contexts.'],
    ['cc-by-nc', true, false, 'Non-commercial use only. You can modify and share, but only for non-paid contexts.'],
    // "nc" inside a word ("ncx") is no finding; the CC rule tests whole words.
    ['cc-by-ncx-4.0', false, false, 'Creative Commons — modify and share, just keep attribution.'],
    ['CC-BY-NC-ND-4.0', true, true, 'This license forbids derivative works — you can use the pack, but not modify or re-share it.'],
  ])('Creative Commons %s', (id, nonCommercial, noDerivatives, hint) => {
    const info = classifyLicense(id);
    expect(info).toMatchObject({ nonCommercial, noDerivatives, hint, derivativesAllowed: !noDerivatives });
  });

  test.each([
    // Outside the CC rule, "nd" anywhere in the raw lower-cased id of a no-redistribution licence.
    ['LicenseRef-All-Rights-Reserved', false],
    ['licenseref-friends-only', true],
    ['LicenseRef-ND', true],
    ['custom', false],
    ['MIT', false],
  ])('noDerivatives of %s is %s', (id, nd) => expect(classifyLicense(id).noDerivatives).toBe(nd));

  test('objects, bare ids and nothing', () => {
    expect(classifyLicense({ id: 'MIT', url: 'https://x/mit' }).raw).toStrictEqual({ id: 'MIT', url: 'https://x/mit' });
    expect(classifyLicense(null).raw).toStrictEqual({ id: '' });
    expect(classifyLicense(undefined).tier).toBe('unknown');
  });
});

describe('packCapabilities', () => {
  const c = classifyLicense;
  test.each([
    ['permissive pack, no mods', c('MIT'), [], true, [], 'permissive'],
    ['MIT pack with GPL and ARR mods', c('MIT'), [c('GPL-3.0-only'), c('ARR')], false,
      ['Bundled mod uses All rights reserved — can\'t redistribute its binary.'], 'no-redistribution'],
    ['unknown (3) beats Creative Commons (2) and copyleft (1)', c('GPL-3.0-only'), [c(''), c('CC-BY-4.0')], false,
      ['Bundled mod uses Unknown license — can\'t redistribute its binary.'], 'unknown'],
    ['no-redistribution (4) beats unknown (3)', c(''), [c('ARR')], false,
      ['Pack license (Unknown license) doesn\'t allow re-sharing.', 'Bundled mod uses All rights reserved — can\'t redistribute its binary.'], 'no-redistribution'],
    ['the pack\'s reason comes first', c('ARR'), [c('MIT')], false, ['Pack license (All rights reserved) doesn\'t allow re-sharing.'], 'no-redistribution'],
  ])('%s', (_name, pack, mods, shareable, reasons, tier) => {
    const caps = packCapabilities(pack, mods);
    expect(caps).toStrictEqual({ canEditLocally: true, canExportMrpack: shareable, canShareToTarnwick: shareable, reasons, effectiveTier: tier });
  });
});

describe('licenseTierStyle', () => {
  test('families by tier, amber outside the table', () => {
    expect(licenseTierStyle('permissive').text).toBe('text-emerald-300');
    expect(licenseTierStyle('no-redistribution').border).toBe('border-rose-500/30');
    expect(licenseTierStyle('bogus').background).toBe('bg-amber-500/10');
    expect(licenseTierStyle('constructor').background).toBe('bg-amber-500/10');
  });
});

// What a user may do with a modpack, judged from the licence ids the mod platform reports.

export type LicenseTier = 'permissive' | 'copyleft' | 'creative-commons-share-alike' | 'unknown' | 'no-redistribution';

export interface LicenseObject {
  id: string;
  url?: string | null;
  name?: string;
}

export type LicenseInput = string | LicenseObject | null | undefined;

export interface LicenseInfo {
  raw: LicenseObject;
  tier: LicenseTier;
  label: string;
  hint: string;
  derivativesAllowed: boolean;
  nonCommercial: boolean;
  noDerivatives: boolean;
}

export interface PackCapabilities {
  canEditLocally: boolean;
  canExportMrpack: boolean;
  canShareToTarnwick: boolean;
  reasons: string[];
  effectiveTier: LicenseTier;
}

/** Strictness: a higher rank blocks more. "unknown" sits below "no-redistribution". */
export const TIER_RANK: Record<LicenseTier, number> = {
  permissive: 0,
  copyleft: 1,
  'creative-commons-share-alike': 2,
  unknown: 3,
  'no-redistribution': 4,
};

const TIER_TEXT: Record<Exclude<LicenseTier, 'creative-commons-share-alike'>, { label: string; hint: string; derivativesAllowed: boolean }> = {
  permissive: { label: 'Permissive', hint: 'MIT/Apache-style. You can edit, repackage and redistribute with credit.', derivativesAllowed: true },
  copyleft: { label: 'Share-alike', hint: 'GPL/LGPL-style. You can modify and redistribute, but derivatives must use the same license.', derivativesAllowed: true },
  'no-redistribution': { label: 'All rights reserved', hint: "You can install and play, but you can't re-share or repackage this pack without the author's permission.", derivativesAllowed: false },
  unknown: { label: 'Unknown license', hint: "We couldn't classify this license. Assume the strictest reading — local edits only.", derivativesAllowed: false },
};

const PERMISSIVE = new Set(['mit', 'apache', 'apache-2.0', 'bsd', 'bsd-2-clause', 'bsd-3-clause', 'bsl', 'bsl-1.0', 'cc0', 'cc0-1.0', 'isc', 'mpl', 'mpl-2.0', 'unlicense', 'zlib', 'wtfpl']);
const COPYLEFT = new Set(['gpl', 'gpl-2.0-only', 'gpl-2.0-or-later', 'gpl-3.0-only', 'gpl-3.0-or-later', 'agpl', 'agpl-3.0-only', 'agpl-3.0-or-later', 'lgpl', 'lgpl-2.1-only', 'lgpl-2.1-or-later', 'lgpl-3.0-only', 'lgpl-3.0-or-later', 'epl-2.0']);
const NO_REDISTRIBUTION = new Set(['arr', 'all-rights-reserved', 'proprietary', 'custom', 'licenseref-arr', 'licenseref-custom']);

function toObject(license: LicenseInput): LicenseObject {
  if (typeof license === 'string') return { id: license };
  if (license && typeof license === 'object') return { ...license, id: typeof license.id === 'string' ? license.id : '' };
  return { id: '' };
}

/** "nc" or "nd" standing as a word of its own: no letter, digit or underscore beside it. */
function hasWord(id: string, word: string): boolean {
  return new RegExp(`(^|[^A-Za-z0-9_])${word}([^A-Za-z0-9_]|$)`).test(id);
}

function fromTier(raw: LicenseObject, tier: Exclude<LicenseTier, 'creative-commons-share-alike'>): LicenseInfo {
  const t = TIER_TEXT[tier];
  return {
    raw,
    tier,
    label: t.label,
    hint: t.hint,
    derivativesAllowed: t.derivativesAllowed,
    nonCommercial: false,
    noDerivatives: tier === 'no-redistribution' && raw.id.toLowerCase().includes('nd'),
  };
}

export function classifyLicense(license: LicenseInput): LicenseInfo {
  const raw = toObject(license);
  const id = raw.id.trim().toLowerCase().replace(/\s+/g, '-');
  if (id === '') return fromTier(raw, 'unknown');
  if (PERMISSIVE.has(id) || id.startsWith('mit-') || id === '0bsd') return fromTier(raw, 'permissive');
  if (COPYLEFT.has(id) || id.startsWith('gpl-') || id.startsWith('lgpl-') || id.startsWith('agpl-')) return fromTier(raw, 'copyleft');
  if (NO_REDISTRIBUTION.has(id)) return fromTier(raw, 'no-redistribution');
  if (id.startsWith('cc-')) {
    const nonCommercial = hasWord(id, 'nc');
    const noDerivatives = hasWord(id, 'nd');
    if (noDerivatives) {
      return {
        raw, tier: 'no-redistribution', label: 'No derivatives',
        hint: 'This license forbids derivative works — you can use the pack, but not modify or re-share it.',
        derivativesAllowed: false, nonCommercial, noDerivatives,
      };
    }
    return {
      raw, tier: 'creative-commons-share-alike', label: 'Creative Commons',
      hint: nonCommercial
        ? 'Non-commercial use only. You can modify and share, but only for non-paid contexts.'
        : 'Creative Commons — modify and share, just keep attribution.',
      derivativesAllowed: true, nonCommercial, noDerivatives,
    };
  }
  if (id.startsWith('licenseref-')) return fromTier(raw, 'no-redistribution');
  return fromTier(raw, 'unknown');
}

export function packCapabilities(pack: LicenseInfo, mods: readonly LicenseInfo[] = []): PackCapabilities {
  let effectiveTier: LicenseTier = 'permissive';
  const reasons: string[] = [];
  [pack, ...mods].forEach((entry, i) => {
    if (TIER_RANK[entry.tier] > TIER_RANK[effectiveTier]) effectiveTier = entry.tier;
    if (!entry.derivativesAllowed || entry.noDerivatives) {
      reasons.push(i === 0
        ? `Pack license (${entry.label}) doesn't allow re-sharing.`
        : `Bundled mod uses ${entry.label} — can't redistribute its binary.`);
    }
  });
  const shareable = reasons.length === 0;
  return { canEditLocally: true, canExportMrpack: shareable, canShareToTarnwick: shareable, reasons, effectiveTier };
}

export interface TierStyle {
  border: string;
  background: string;
  text: string;
}

// Whole class names, so the style sheet's scanner finds every one of them.
const STYLES: Record<LicenseTier, TierStyle> = {
  permissive: { border: 'border-emerald-500/30', background: 'bg-emerald-500/10', text: 'text-emerald-300' },
  copyleft: { border: 'border-sky-500/30', background: 'bg-sky-500/10', text: 'text-sky-300' },
  'creative-commons-share-alike': { border: 'border-indigo-500/30', background: 'bg-indigo-500/10', text: 'text-indigo-300' },
  unknown: { border: 'border-amber-500/30', background: 'bg-amber-500/10', text: 'text-amber-300' },
  'no-redistribution': { border: 'border-rose-500/30', background: 'bg-rose-500/10', text: 'text-rose-300' },
};

export function licenseTierStyle(tier: LicenseTier | string): TierStyle {
  return Object.hasOwn(STYLES, tier) ? STYLES[tier as LicenseTier] : STYLES.unknown;
}

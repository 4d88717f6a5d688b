import { useState } from 'react';
import { Check, ChevronDown, Info, Lock, Scale, TriangleAlert } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { openExternal } from '../../../bridge';
import { webUrl } from '../lib/links';
import { classifyLicense, licenseTierStyle, packCapabilities, type LicenseInfo, type LicenseInput } from './classify';

export interface LicensePanelProps {
  license: LicenseInput;
  modLicenses?: readonly LicenseInfo[];
  className?: string;
}

/** A pack's licence with what the user may do with the pack; coloured by the strictest licence. */
export function LicensePanel({ license, modLicenses, className }: LicensePanelProps) {
  const [open, setOpen] = useState(false);
  const info = classifyLicense(license);
  const caps = packCapabilities(info, modLicenses ?? []);
  const style = licenseTierStyle(caps.effectiveTier);
  const fullText = webUrl(info.raw.url);
  const rows: [string, boolean][] = [
    ['Edit locally', caps.canEditLocally],
    ['Export .mrpack', caps.canExportMrpack],
    ['Publish to Tarnwick', caps.canShareToTarnwick],
  ];
  return (
    <section
      data-testid="license-panel"
      data-tier={caps.effectiveTier}
      className={mergeClasses('flex flex-col gap-3 rounded-2xl border p-4', style.border, style.background, className)}
    >
      <div className="flex items-start justify-between gap-3">
        <div className="flex min-w-0 items-center gap-3">
          <span className={mergeClasses('flex h-9 w-9 shrink-0 items-center justify-center rounded-lg border', style.border, style.background, style.text)}>
            <Scale className="h-4 w-4" aria-hidden />
          </span>
          <div className="min-w-0">
            <div className={mergeClasses('text-[10px] font-semibold uppercase tracking-[0.2em]', style.text)}>License</div>
            <div className="flex items-baseline gap-2">
              <span className="text-sm font-semibold text-white">{info.label}</span>
              <span className="truncate font-mono text-[11px] text-ink-200">{info.raw.id === '' ? '—' : info.raw.id}</span>
            </div>
          </div>
        </div>
        {fullText && (
          <a
            href={fullText}
            target="_blank"
            rel="noopener noreferrer"
            onClick={(e) => {
              // Through the opener like every other link; the panel's surroundings never see it.
              e.preventDefault();
              e.stopPropagation();
              openExternal(fullText);
            }}
            className="shrink-0 text-[12px] font-semibold text-ember-300 hover:text-ember-200"
          >
            Full text →
          </a>
        )}
      </div>
      <p className="text-[12.5px] text-ink-100/75">{info.hint}</p>
      <ul className="grid grid-cols-1 gap-2 sm:grid-cols-3">
        {rows.map(([name, allowed]) => (
          <li
            key={name}
            data-allowed={allowed}
            className={mergeClasses(
              'flex items-center gap-2 rounded-lg border px-3 py-2 text-[12px] font-medium',
              allowed ? 'border-emerald-500/30 bg-emerald-500/10 text-emerald-300' : 'border-rose-500/30 bg-rose-500/10 text-rose-300',
            )}
          >
            {allowed ? <Check className="h-3.5 w-3.5" aria-hidden /> : <Lock className="h-3.5 w-3.5" aria-hidden />}
            {name}
          </li>
        ))}
      </ul>
      {caps.reasons.length > 0 && (
        <div className="rounded-lg border border-white/5 bg-black/20">
          <button
            type="button"
            aria-expanded={open}
            onClick={(e) => {
              e.stopPropagation();
              setOpen((o) => !o);
            }}
            className="flex w-full items-center justify-between gap-2 px-3 py-2 text-[12px] text-ink-100"
          >
            <span className="flex items-center gap-2"><Info className="h-3.5 w-3.5" aria-hidden />Why is sharing locked?</span>
            <span className="flex items-center gap-1 text-ink-200">
              {open ? 'Hide' : 'Show'}
              <ChevronDown className={mergeClasses('h-3.5 w-3.5 transition-transform', open && 'rotate-180')} aria-hidden />
            </span>
          </button>
          {open && (
            <ul className="flex flex-col gap-1.5 px-3 pb-3">
              {caps.reasons.map((reason, i) => (
                <li key={i} className="flex items-start gap-2 text-[12px] text-ink-100/80">
                  <TriangleAlert className="mt-0.5 h-3.5 w-3.5 shrink-0 text-amber-400" aria-hidden />
                  {reason}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}

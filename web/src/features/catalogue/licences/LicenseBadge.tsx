import { Scale } from 'lucide-react';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { classifyLicense, licenseTierStyle, type LicenseInput } from './classify';

export interface LicenseBadgeProps {
  license: LicenseInput;
  size?: 'sm' | 'md';
  className?: string;
}

export function LicenseBadge({ license, size = 'sm', className }: LicenseBadgeProps) {
  const info = classifyLicense(license);
  const style = licenseTierStyle(info.tier);
  return (
    <span
      data-testid="license-badge"
      data-tier={info.tier}
      title={`${info.label}: ${info.hint}`}
      className={mergeClasses(
        'inline-flex items-center gap-1 rounded-md border font-semibold uppercase tracking-wider',
        style.border, style.background, style.text,
        size === 'md' ? 'px-2 py-1 text-[11.5px]' : 'px-1.5 py-0.5 text-[10px]',
        className,
      )}
    >
      <Scale className={size === 'md' ? 'h-3 w-3' : 'h-2.5 w-2.5'} aria-hidden />
      {info.label}
    </span>
  );
}

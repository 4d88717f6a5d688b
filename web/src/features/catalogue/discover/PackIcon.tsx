import { mergeClasses } from '../../../components/ui/mergeClasses';
import { RemoteImage } from '../components/RemoteImage';
import { packInitials } from '../lib/format';
import { TONE_STYLE, type PackCard } from './packCard';

const BARS = [
  { x: 10, y: 46, h: 8, o: 1 },
  { x: 22, y: 42, h: 12, o: 0.8 },
  { x: 34, y: 38, h: 18, o: 0.65 },
  { x: 46, y: 44, h: 14, o: 0.75 },
  { x: 58, y: 40, h: 20, o: 0.85 },
];
const SPARKS = [
  { x: 14, y: 22, o: 0.4 },
  { x: 60, y: 14, o: 0.55 },
  { x: 40, y: 16, o: 0.3 },
];

function TonePattern({ color }: { color: string }) {
  return (
    <svg viewBox="0 0 80 80" preserveAspectRatio="xMidYMid slice" aria-hidden className="absolute inset-0 h-full w-full opacity-40 mix-blend-screen">
      {BARS.map((b) => <rect key={b.x} x={b.x} y={b.y} width={8} height={b.h} fill={color} opacity={b.o} />)}
      {SPARKS.map((s) => <rect key={s.x} x={s.x} y={s.y} width={3} height={3} fill="#fff" opacity={s.o} />)}
    </svg>
  );
}

export interface PackIconProps {
  pack: PackCard;
  size?: 'sm' | 'md' | 'lg';
  className?: string;
}

export function PackIcon({ pack, size = 'lg', className }: PackIconProps) {
  const tone = TONE_STYLE[pack.tone];
  const box = size === 'sm' ? 'h-9 w-9 rounded-lg' : size === 'md' ? 'h-12 w-12 rounded-lg' : 'h-32 w-full';
  const initials = (
    <span className="absolute inset-0">
      <span className="absolute -left-1/4 -top-1/4 h-3/4 w-3/4 rounded-full bg-white/15 blur-xl" />
      <TonePattern color={tone.pattern} />
      <span className="absolute inset-x-0 bottom-0 h-2/3 bg-gradient-to-t from-black/60 to-transparent" />
      <span className={mergeClasses(
        'absolute inset-0 flex items-center justify-center font-display font-extrabold uppercase text-white drop-shadow-[0_2px_6px_rgba(0,0,0,0.6)]',
        size === 'lg' ? 'text-2xl' : 'text-[10px]',
      )}>
        {packInitials(pack.name)}
      </span>
    </span>
  );
  return (
    <span
      data-testid="pack-icon"
      data-tone={pack.tone}
      className={mergeClasses('relative block shrink-0 overflow-hidden bg-gradient-to-br', tone.gradient, box, className)}
    >
      {pack.iconUrl ? (
        <>
          {/* Until the icon has loaded, and when it fails, the box looks as it does without one. */}
          <RemoteImage src={pack.iconUrl} alt="" fallback={null} className="absolute inset-0 scale-150 opacity-55 blur-lg" />
          <RemoteImage
            src={pack.iconUrl}
            alt=""
            fallback={initials}
            className="absolute inset-0"
            imgClassName={size === 'lg' ? 'inset-auto left-1/2 top-1/2 h-20 w-20 -translate-x-1/2 -translate-y-1/2 rounded-xl shadow-lg' : 'shadow-lg'}
          />
          <span className="pointer-events-none absolute inset-x-0 bottom-0 h-1/3 bg-gradient-to-t from-black/60 to-transparent" />
        </>
      ) : (
        initials
      )}
    </span>
  );
}

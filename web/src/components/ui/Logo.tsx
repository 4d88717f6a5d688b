import { motion } from 'motion/react';
import { mergeClasses } from './mergeClasses';

/** The logo file for a mark shown at `size` CSS pixels: twice the size, for sharp high-DPI output. */
export function logoImageFor(size: number): string {
  const needed = size * 2;
  if (needed <= 32) return '/tarnwick-logo-32.png';
  if (needed <= 64) return '/tarnwick-logo-64.png';
  if (needed <= 128) return '/tarnwick-logo-128.png';
  if (needed <= 256) return '/tarnwick-logo-256.png';
  return '/tarnwick-logo.png';
}

export interface LogoProps {
  size?: number;
  className?: string;
  glow?: boolean;
  animated?: boolean;
  /** The file to draw instead of the one `logoImageFor` picks for `size`. */
  src?: string;
}

export function Logo({ size = 44, className, glow = false, animated = false, src }: LogoProps) {
  const img = (
    <img
      src={src ?? logoImageFor(size)}
      alt="Tarnwicking"
      width={size}
      height={size}
      draggable={false}
      className={mergeClasses(
        'select-none object-contain drop-shadow-[0_0_18px_rgba(255,107,0,0.45)]',
        className,
      )}
    />
  );
  if (animated) {
    return (
      <motion.div
        className="relative inline-flex items-center justify-center"
        style={{ width: size, height: size }}
        initial={{ opacity: 0, scale: 0.9, rotate: -4 }}
        animate={{ opacity: 1, scale: 1, rotate: 0 }}
        transition={{ duration: 0.8, ease: 'easeOut' }}
      >
        {/* Style-sheet loops of transform and opacity only, a few cycles long: the glow's blur
            is drawn once and then only moved and faded. */}
        <div aria-hidden data-testid="logo-glow" className="logo-glow absolute inset-[12%] rounded-[28%] bg-ember-500/40 blur-2xl" />
        <div className="logo-float relative">
          {img}
        </div>
      </motion.div>
    );
  }
  if (glow) {
    return (
      <span className="relative inline-flex items-center justify-center" style={{ width: size, height: size }}>
        <span aria-hidden className="absolute inset-0 rounded-full bg-radial-ember blur-xl" />
        <span className="relative">{img}</span>
      </span>
    );
  }
  return img;
}

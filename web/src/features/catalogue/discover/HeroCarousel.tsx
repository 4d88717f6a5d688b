import { useEffect, useState } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { Logo } from '../../../components/ui/Logo';
import { mergeClasses } from '../../../components/ui/mergeClasses';
import { useWindowAway } from '../../../lib/windowAway';
import { AUTO_STEPS, HERO_SLIDES, SLIDE_INTERVAL_MS, type HeroTarget } from './slides';

/** The banner's mark is drawn from the 256-px file (1.5 times its 170 px, still sharp on ordinary
 *  displays) rather than the full-size one twice its size would pick: the web engine keeps every
 *  decode of a logo file larger than that, once per new image element, so each visit to Discover held
 *  about 5 MiB for good (2.6 MiB with a 340-px file). Back to `logoImageFor` once bench/memory over
 *  discover,settings stays flat with it. */
export const BANNER_LOGO = '/tarnwick-logo-256.png';

function Particles() {
  // Drawn afresh on every redraw of the carousel, as the design asks.
  return (
    <div aria-hidden className="pointer-events-none absolute inset-0">
      {Array.from({ length: 18 }, (_, i) => {
        const size = 1 + Math.random() * 2;
        return (
          <span
            key={i}
            className="animate-drift absolute rounded-full bg-ember-500/70 shadow-[0_0_6px_#ff6b00]"
            style={{
              left: `${40 + Math.random() * 60}%`,
              bottom: -12,
              width: size,
              height: size,
              // The name and the cycle count come from the style sheet, which also rests them.
              animationDuration: `${6 + Math.random() * 8}s`,
              animationDelay: `${Math.random() * 8}s`,
            }}
          />
        );
      })}
    </div>
  );
}

function Landscape() {
  return (
    <svg aria-hidden viewBox="0 0 1200 300" preserveAspectRatio="none" className="absolute inset-0 h-full w-full opacity-50">
      <rect width="1200" height="300" fill="#050304" />
      <circle cx="980" cy="120" r="70" fill="#ff6b00" opacity="0.55" />
      <circle cx="980" cy="120" r="110" fill="#ff6b00" opacity="0.12" />
      <path d="M0 230 L160 170 L320 215 L500 150 L700 210 L880 160 L1060 205 L1200 170 L1200 300 L0 300 Z" fill="#140a06" />
      <path d="M0 260 L200 215 L380 250 L560 205 L760 255 L940 220 L1120 250 L1200 235 L1200 300 L0 300 Z" fill="#0a0504" />
    </svg>
  );
}

export function HeroCarousel({ onCta }: { onCta: (target: HeroTarget) => void }) {
  const [index, setIndex] = useState(0);
  const count = HERO_SLIDES.length;
  // One timer while the carousel is in sight and the user about: the buttons never restart it.
  // It holds while the window is hidden or in the background, and after a round of automatic
  // steps with nobody touching the window, until the next touch.
  const away = useWindowAway();
  const [autoSteps, setAutoSteps] = useState(0);
  useEffect(() => {
    const wake = () => setAutoSteps(0);
    const events = ['pointerdown', 'pointermove', 'keydown', 'wheel'] as const;
    for (const e of events) window.addEventListener(e, wake, { capture: true, passive: true });
    return () => {
      for (const e of events) window.removeEventListener(e, wake, { capture: true });
    };
  }, []);
  const resting = away || autoSteps >= AUTO_STEPS;
  useEffect(() => {
    if (resting) return;
    const timer = setInterval(() => {
      setIndex((i) => (i + 1) % count);
      setAutoSteps((n) => n + 1);
    }, SLIDE_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [count, resting]);
  const slide = HERO_SLIDES[index];
  return (
    <motion.section
      data-testid="hero-carousel"
      data-slide={slide.id}
      initial={{ opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.4 }}
      className="relative min-h-[260px] overflow-hidden rounded-2xl border border-white/5"
    >
      <div
        aria-hidden
        className="absolute inset-0"
        style={{
          background:
            'radial-gradient(circle at 75% 55%, rgb(255 107 0 / 0.35), transparent 45%), radial-gradient(circle at 30% 120%, rgb(255 107 0 / 0.25), transparent 50%), linear-gradient(135deg, #040405, #0d0703 40%, #1a0a02 75%, #2a0e02)',
        }}
      />
      <Landscape />
      <div aria-hidden className="absolute inset-0 bg-gradient-to-r from-black/70 to-transparent" />

      <div className="relative flex min-h-[260px] items-center gap-6 px-16 py-10">
        <div className="min-w-0 flex-1">
          <AnimatePresence mode="wait">
            <motion.div
              key={slide.id}
              initial={{ opacity: 0, y: 12 }}
              animate={{ opacity: 1, y: 0 }}
              exit={{ opacity: 0, y: -12 }}
              transition={{ duration: 0.45 }}
              className="flex max-w-xl flex-col gap-4"
            >
              <h2 className="font-display text-4xl font-extrabold leading-[1.05] tracking-tight text-white">
                <span className="block">{slide.title[0]}</span>
                <span className="block">{slide.title[1]}</span>
              </h2>
              <p className="text-[14px] text-ink-100/80">{slide.body}</p>
              <div>
                <button type="button" className="ember-button" onClick={() => onCta(slide.target)}>{slide.cta}</button>
              </div>
            </motion.div>
          </AnimatePresence>
        </div>
        <div className="hidden shrink-0 md:block">
          <Logo size={170} animated src={BANNER_LOGO} />
        </div>
      </div>

      <button
        type="button"
        aria-label="Previous slide"
        onClick={() => setIndex((i) => (i - 1 + count) % count)}
        className="icon-button absolute left-4 top-1/2 -translate-y-1/2"
      >
        <ChevronLeft className="h-4 w-4" aria-hidden />
      </button>
      <button
        type="button"
        aria-label="Next slide"
        onClick={() => setIndex((i) => (i + 1) % count)}
        className="icon-button absolute right-4 top-1/2 -translate-y-1/2"
      >
        <ChevronRight className="h-4 w-4" aria-hidden />
      </button>
      <div className="absolute bottom-4 left-1/2 flex -translate-x-1/2 gap-2">
        {HERO_SLIDES.map((s, i) => (
          <button
            key={s.id}
            type="button"
            aria-label={`Slide ${i + 1}`}
            aria-current={i === index}
            onClick={() => setIndex(i)}
            className={mergeClasses(
              'h-1.5 rounded-full transition-all duration-300',
              i === index ? 'w-6 bg-ember-500 shadow-[0_0_10px_rgba(255,107,0,0.7)]' : 'w-1.5 bg-white/25 hover:bg-white/40',
            )}
          />
        ))}
      </div>
      {/* Painted last: their endless animation gives them layers of their own, and the web
          view's snapshot and some software compositors drop content painted above such layers. */}
      <Particles />
    </motion.section>
  );
}

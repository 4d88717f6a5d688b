import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { watchWindowAway } from '../../../lib/windowAway';
import { HeroCarousel } from './HeroCarousel';
import { AUTO_STEPS, HERO_SLIDES, SLIDE_INTERVAL_MS } from './slides';

beforeAll(() => watchWindowAway());
afterEach(() => {
  act(() => {
    window.dispatchEvent(new Event('focus'));
  });
  vi.useRealTimers();
});

const slide = () => screen.getByTestId('hero-carousel').getAttribute('data-slide');

describe('HeroCarousel', () => {
  test('advances on its own, holds while the window is in the background and goes on when it is back', () => {
    vi.useFakeTimers();
    render(<HeroCarousel onCta={() => {}} />);
    expect(slide()).toBe(HERO_SLIDES[0].id);
    act(() => {
      vi.advanceTimersByTime(SLIDE_INTERVAL_MS);
    });
    expect(slide()).toBe(HERO_SLIDES[1].id);

    act(() => {
      window.dispatchEvent(new Event('blur'));
    });
    expect(document.documentElement.hasAttribute('data-window-away')).toBe(true);
    act(() => {
      vi.advanceTimersByTime(SLIDE_INTERVAL_MS * 3);
    });
    expect(slide()).toBe(HERO_SLIDES[1].id);

    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    expect(document.documentElement.hasAttribute('data-window-away')).toBe(false);
    act(() => {
      vi.advanceTimersByTime(SLIDE_INTERVAL_MS);
    });
    expect(slide()).toBe(HERO_SLIDES[2].id);
  });

  test('after a round of automatic steps with nobody about it rests, and a touch of the window wakes it', () => {
    vi.useFakeTimers();
    render(<HeroCarousel onCta={() => {}} />);
    act(() => {
      vi.advanceTimersByTime(SLIDE_INTERVAL_MS * AUTO_STEPS);
    });
    const last = HERO_SLIDES[AUTO_STEPS % HERO_SLIDES.length].id;
    expect(slide()).toBe(last);
    act(() => {
      vi.advanceTimersByTime(SLIDE_INTERVAL_MS * 5);
    });
    expect(slide(), 'resting').toBe(last);
    expect(vi.getTimerCount(), 'no timer left running').toBe(0);
    fireEvent.pointerMove(window);
    act(() => {
      vi.advanceTimersByTime(SLIDE_INTERVAL_MS);
    });
    expect(slide()).toBe(HERO_SLIDES[(AUTO_STEPS + 1) % HERO_SLIDES.length].id);
  });

  test('its ember particles take their motion from the style sheet, with a drawn duration and delay', () => {
    render(<HeroCarousel onCta={() => {}} />);
    const particles = [...screen.getByTestId('hero-carousel').querySelectorAll<HTMLElement>('.animate-drift')];
    expect(particles).toHaveLength(18);
    for (const p of particles) {
      // No endless shorthand inline: the style sheet's cycle count and resting rules hold.
      expect(p.style.animation).toBe('');
      expect(parseFloat(p.style.animationDuration)).toBeGreaterThanOrEqual(6);
      expect(parseFloat(p.style.animationDuration)).toBeLessThanOrEqual(14);
      expect(parseFloat(p.style.animationDelay)).toBeLessThanOrEqual(8);
    }
  });
});

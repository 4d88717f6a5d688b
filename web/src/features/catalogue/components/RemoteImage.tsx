import { useState, type ReactNode } from 'react';
import { mergeClasses } from '../../../components/ui/mergeClasses';

export interface RemoteImageProps {
  src: string | null | undefined;
  alt: string;
  /** Shown while the image loads, when it fails (offline) and when there is none. */
  fallback: ReactNode;
  className?: string;
  imgClassName?: string;
}

/**
 * An image from another host that never shows the engine's broken-image mark. The address is
 * only ever an <img src>, never spliced into a style. `className` sizes the box.
 */
export function RemoteImage({ src, alt, fallback, className, imgClassName }: RemoteImageProps) {
  const [settled, setSettled] = useState<{ src: string; ok: boolean } | null>(null);
  const state = !src ? 'none' : settled?.src === src ? (settled.ok ? 'loaded' : 'failed') : 'loading';
  return (
    <span data-image-state={state} className={mergeClasses('relative block overflow-hidden', className)}>
      {state !== 'loaded' && fallback}
      {src && state !== 'failed' && (
        <img
          src={src}
          alt={alt}
          draggable={false}
          // An image already in the cache may be complete before React listens for its load.
          ref={(img) => {
            if (img?.complete && img.naturalWidth > 0 && state === 'loading') setSettled({ src, ok: true });
          }}
          onLoad={() => setSettled({ src, ok: true })}
          onError={() => setSettled({ src, ok: false })}
          className={mergeClasses('absolute inset-0 h-full w-full object-cover', state !== 'loaded' && 'invisible', imgClassName)}
        />
      )}
    </span>
  );
}

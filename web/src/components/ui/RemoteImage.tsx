/**
 * RemoteImage — an image from another host (player heads, pack icons) that never shows the
 * engine's broken-image mark.
 *
 *   <RemoteImage src={iconUrl} alt="" className="h-12 w-12 rounded-lg" fallback={<PackInitials … />} />
 *
 * The fallback shows until the image has loaded (offline, the load can take seconds to fail);
 * a failed load keeps it, and so does a load that has not finished within the time bound of
 * every remote request (the image is dropped, which ends its request). With no `src` only the
 * fallback shows and nothing is requested.
 * `className` sizes the box that holds both; the fallback should fill it.
 */
import { useEffect, useState, type ReactNode } from 'react';
import { requestBoundMs } from '../../lib/remote/boundedFetch';
import { mergeClasses } from './mergeClasses';

export interface RemoteImageProps {
  src: string | null | undefined;
  alt: string;
  fallback: ReactNode;
  className?: string;
  imgClassName?: string;
  width?: number;
  height?: number;
}

export function RemoteImage({ src, alt, fallback, className, imgClassName, width, height }: RemoteImageProps) {
  const [settled, setSettled] = useState<{ src: string; ok: boolean } | null>(null);
  const state = !src ? 'none' : settled?.src === src ? (settled.ok ? 'loaded' : 'failed') : 'loading';
  useEffect(() => {
    if (state !== 'loading' || !src) return;
    const timer = setTimeout(() => setSettled({ src, ok: false }), requestBoundMs());
    return () => clearTimeout(timer);
  }, [state, src]);
  return (
    <span data-image-state={state} className={mergeClasses('relative block shrink-0 overflow-hidden', className)}>
      {state !== 'loaded' && fallback}
      {src && state !== 'failed' && (
        <img
          src={src}
          alt={alt}
          width={width}
          height={height}
          draggable={false}
          // An image already in the cache may be complete before React listens for its load.
          ref={(img) => {
            if (img?.complete && img.naturalWidth > 0 && state === 'loading') setSettled({ src, ok: true });
          }}
          onLoad={() => setSettled({ src, ok: true })}
          onError={() => setSettled({ src, ok: false })}
          className={mergeClasses('absolute inset-0 h-full w-full', state !== 'loaded' && 'invisible', imgClassName)}
        />
      )}
    </span>
  );
}

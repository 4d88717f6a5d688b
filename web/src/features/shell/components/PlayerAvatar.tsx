import { useState } from 'react';
import { avatarUrl } from '../store/shellLogic';

/** A player's head from the avatar service, with a three-band block when it cannot load. */
export function PlayerAvatar({ name }: { name?: string | null }) {
  const src = avatarUrl(name, 32);
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  if (failedSrc === src) {
    return (
      <span
        data-testid="avatar-fallback"
        aria-hidden
        className="block h-8 w-8 shrink-0 rounded-md"
        style={{ background: 'linear-gradient(to bottom, #d6a07a 0%, #d6a07a 38%, #5b3a25 38%, #5b3a25 64%, #3a7ab0 64%, #3a7ab0 100%)' }}
      />
    );
  }
  return (
    <img
      src={src}
      alt=""
      width={32}
      height={32}
      draggable={false}
      onError={() => setFailedSrc(src)}
      className="h-8 w-8 shrink-0 rounded-md [image-rendering:pixelated]"
    />
  );
}

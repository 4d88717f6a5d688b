import { RemoteImage } from '../../../components/ui/RemoteImage';
import { avatarUrl } from '../store/shellLogic';

const bands = 'linear-gradient(to bottom, #d6a07a 0%, #d6a07a 38%, #5b3a25 38%, #5b3a25 64%, #3a7ab0 64%, #3a7ab0 100%)';

/**
 * A player's head from the avatar service, with a three-band block until it has loaded and
 * when it cannot load. `remote` false (the preview session's sample user) asks no service.
 */
export function PlayerAvatar({ name, remote = true }: { name?: string | null; remote?: boolean }) {
  return (
    <RemoteImage
      src={remote ? avatarUrl(name, 32) : null}
      alt=""
      width={32}
      height={32}
      className="h-8 w-8 rounded-md"
      imgClassName="[image-rendering:pixelated]"
      fallback={<span data-testid="avatar-fallback" aria-hidden className="block h-full w-full" style={{ background: bands }} />}
    />
  );
}

import { RemoteImage as BaseRemoteImage, type RemoteImageProps } from '../../../components/ui/RemoteImage';
import { mergeClasses } from '../../../components/ui/mergeClasses';

export type { RemoteImageProps };

/** The shared remote image, with pack art cropped to fill its box. */
export function RemoteImage({ imgClassName, ...props }: RemoteImageProps) {
  return <BaseRemoteImage {...props} imgClassName={mergeClasses('object-cover', imgClassName)} />;
}

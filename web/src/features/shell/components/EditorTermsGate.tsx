import { EditorTermsDialog } from '../../editor/components/EditorTermsDialog';

/**
 * The editor's terms in front of the "editor" tab. The shell keeps it mounted for the whole
 * run, so a tick given before a decline is still there next time; Escape and the backdrop
 * decline.
 */
export function EditorTermsGate({ open, onAccept, onDecline }: { open: boolean; onAccept: () => void; onDecline: () => void }) {
  return <EditorTermsDialog open={open} onAccept={onAccept} onDecline={onDecline} />;
}

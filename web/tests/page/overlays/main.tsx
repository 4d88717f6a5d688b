import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import './harness.css';
import { Dialog, DialogContent, DialogTitle } from '../../../src/components/ui/Dialog';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../../../src/components/ui/DropdownMenu';
import { ConfirmDialog } from '../../../src/features/confirm/components/ConfirmDialog';
import { createConfirmStore } from '../../../src/features/confirm/store/confirm';
import { useExternalStore } from '../../../src/lib/externalStore';

// Every control a test needs to reach from behind an overlay, plus one of each overlay.
function Bench() {
  const [prompts] = useState(() => createConfirmStore());
  const prompt = useExternalStore(prompts.store);
  const [answers, setAnswers] = useState<string[]>([]);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [picked, setPicked] = useState<string[]>([]);

  const ask = async () => {
    const yes = await prompts.confirm({ title: 'Remove Alpha?', body: 'This removes the pack.', confirmLabel: 'Remove', tone: 'danger' });
    setAnswers((a) => [...a, String(yes)]);
  };

  return (
    <div className="flex flex-wrap gap-4 p-8 text-white">
      <button type="button" data-testid="background">Background</button>
      <button type="button" onClick={() => void ask()}>Ask</button>
      <output data-testid="answers">{answers.join(',')}</output>
      <button type="button" onClick={() => setDialogOpen(true)}>Open dialog</button>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <button type="button">Menu</button>
        </DropdownMenuTrigger>
        <DropdownMenuContent>
          {['One', 'Two', 'Three'].map((label) => (
            <DropdownMenuItem key={label} onSelect={() => setPicked((p) => [...p, label])}>{label}</DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      <output data-testid="picked">{picked.join(',')}</output>
      <div data-testid="tall" className="scrollbar-ember h-40 w-60 overflow-y-auto">
        <div className="h-[800px]" />
      </div>
      <Dialog open={dialogOpen} onOpenChange={setDialogOpen}>
        <DialogContent level={60} className="p-6">
          <DialogTitle className="text-base font-semibold">Details</DialogTitle>
          <input aria-label="Name" className="mt-4 block w-full rounded border border-white/10 bg-transparent px-2 py-1" />
          <div className="mt-4 flex gap-2">
            <button type="button" onClick={() => void ask()}>Ask inside</button>
            <button type="button" onClick={() => setDialogOpen(false)}>Done</button>
          </div>
        </DialogContent>
      </Dialog>
      <ConfirmDialog prompt={prompt} onAnswer={prompts.answer} />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Bench />
  </StrictMode>,
);

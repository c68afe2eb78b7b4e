// Where a place that shares puts its dialog: the dialog's code (with the QR
// code generator) is a chunk of its own, fetched on the first opening.
import { lazy, Suspense } from 'react';
import type { UiLanguage } from '../i18n/types';
import type { ShareDialogState } from './shareTarget';

const ShareDialog = lazy(() => import('./ShareDialog'));

export function ShareDialogSlot({ dialog, uiLanguage }: { dialog: ShareDialogState; uiLanguage: UiLanguage }) {
  if (!dialog.shareDialogOpen) return null;
  return (
    <Suspense fallback={null}>
      <ShareDialog open={dialog.shareDialogOpen} target={dialog.shareTarget} uiLanguage={uiLanguage}
        onClose={dialog.closeShareDialog} onShared={dialog.handleShared} />
    </Suspense>
  );
}

// The share link as a QR code to scan with a phone.
import { useEffect, useId, useRef, useState } from 'react';
import QRCode from 'qrcode';
import { useModalDialog } from '../frame/dismiss';
import { t } from '../i18n/catalogue';
import '../i18n/entries/sharing';
import type { UiLanguage } from '../i18n/types';

export interface ShareQrCodeDialogProps {
  open: boolean;
  title: string;
  link: string;
  uiLanguage: UiLanguage;
  onClose: () => void;
}

/** The code as an SVG text: level M, a quiet zone of one module, black on white, 164 px. */
export async function shareQrSvg(link: string, title: string): Promise<string> {
  const svg = await QRCode.toString(link, {
    type: 'svg',
    errorCorrectionLevel: 'M',
    margin: 1,
    width: 164,
    color: { dark: '#000000', light: '#FFFFFF' },
  });
  const escaped = title.replace(/&/gu, '&amp;').replace(/</gu, '&lt;');
  return svg.replace(/<svg([^>]*)>/u, `<svg$1 role="img"><title>${escaped}</title>`);
}

export function ShareQrCodeDialog({ open, title, link, uiLanguage: lang, onClose }: ShareQrCodeDialogProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const titleId = useId();
  const [svg, setSvg] = useState('');
  const trimmedLink = link.trim();
  useModalDialog(box, open, onClose);
  useEffect(() => {
    setSvg('');
    if (!open || !trimmedLink) return;
    let live = true;
    shareQrSvg(trimmedLink, t('share.qr.title', lang)).then(
      (drawn) => live && setSvg(drawn),
      (error: unknown) => console.error('Failed to draw share QR code:', error),
    );
    return () => {
      live = false;
    };
  }, [open, trimmedLink, lang]);
  if (!open) return null;
  return (
    <div className="share-dialog-layer share-qr-layer">
      <div ref={box} className="share-qr-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <div className="share-dialog-header">
          <h2 id={titleId}>{t('share.qr.title', lang)}</h2>
          <button type="button" className="drawer-close" aria-label={t('share.close', lang)} onClick={onClose}>×</button>
        </div>
        <div className="share-qr-title">{title.trim() || trimmedLink}</div>
        {/* The SVG is the generator's own output for the link, never page content. */}
        <div className="share-qr-square" dangerouslySetInnerHTML={svg ? { __html: svg } : undefined} />
        <div className="share-qr-caption">{t('share.qr.caption', lang)}</div>
      </div>
    </div>
  );
}

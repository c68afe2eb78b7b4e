// The layer every drawer is drawn in: a dimmed backdrop and a panel that
// slides in from the right edge. A click outside the panel or Escape closes it;
// the panel takes the focus while shown, keeps Tab and Shift+Tab inside itself
// (what lies behind the backdrop is out of reach) and gives it back when it closes.
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { useDialogFocus, useEscapeLayer, useFocusTrap } from '../frame/dismiss';
import type { UiLanguage } from '../i18n/types';
import { t } from '../i18n/catalogue';
import './drawers.css';

export interface SidebarDrawerShellProps {
  uiLanguage: UiLanguage;
  visible: boolean;
  title: string;
  subtitle?: string | null;
  /** Drawn before the title. */
  icon?: ReactNode;
  onClose: () => void;
  children?: ReactNode;
}

export function SidebarDrawerShell({ uiLanguage, visible, title, subtitle, icon, onClose, children }: SidebarDrawerShellProps) {
  const titleId = useId();
  // One frame in the closed position first, so that the panel slides in.
  const [entering, setEntering] = useState(true);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setEntering(false));
    return () => cancelAnimationFrame(frame);
  }, []);
  const panel = useRef<HTMLElement | null>(null);
  useEscapeLayer(visible, onClose);
  useDialogFocus(panel, visible);
  useFocusTrap(panel, visible);
  const className = ['drawer-layer', visible && !entering ? 'visible' : '', visible ? '' : 'hidden', entering ? 'entering' : '']
    .filter(Boolean)
    .join(' ');
  return (
    <div className={className} aria-hidden={visible ? undefined : true} data-testid="drawer-layer">
      <div className="drawer-backdrop" onMouseDown={() => visible && onClose()} />
      <section ref={panel} className="drawer-panel" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <header className="drawer-header">
          <div className="drawer-heading">
            <h2 id={titleId} className="drawer-title">{icon ? <span className="drawer-title-icon">{icon}</span> : null}{title}</h2>
            {subtitle ? <p className="drawer-subtitle">{subtitle}</p> : null}
          </div>
          <button type="button" className="drawer-close" aria-label={t('drawers.close', uiLanguage)} onClick={onClose}>
            ×
          </button>
        </header>
        <div className="drawer-body">{children}</div>
      </section>
    </div>
  );
}

import { useSyncExternalStore } from 'react';
import { connectionLost, onConnectionLost } from '../bridge/page';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from './language';

export interface ConnectionSource {
  subscribe(listener: () => void): () => void;
  lost(): boolean;
}

const pageConnection: ConnectionSource = { subscribe: (listener) => onConnectionLost(listener), lost: connectionLost };

/** While the page has lost the core: says so, and that it is reconnecting. */
export function ConnectionStatus({ uiLanguage, source = pageConnection }: { uiLanguage: UiLanguage; source?: ConnectionSource }) {
  const lost = useSyncExternalStore(source.subscribe, source.lost);
  if (!lost) return null;
  return (
    <div className="connection-status" role="status">
      <span className="spinner" aria-hidden /> {t('frame.connection.lost', uiLanguage)}
    </div>
  );
}

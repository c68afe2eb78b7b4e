import { useSyncExternalStore } from 'react';
import type { ConnectionSource } from '../bridge/connection';
import { pageConnection } from '../bridge/page';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from './language';

/**
 * While the page has lost the core: says so, and that it is reconnecting. When the core refuses the
 * page's token (it started again since the address was made): says to open its new address.
 */
export function ConnectionStatus({ uiLanguage, source = pageConnection }: { uiLanguage: UiLanguage; source?: ConnectionSource }) {
  const state = useSyncExternalStore(source.subscribe, source.state);
  if (state === 'refused') {
    return (
      <div className="connection-status" role="alert">
        {t('frame.connection.refused', uiLanguage)}
      </div>
    );
  }
  if (state !== 'lost') return null;
  return (
    <div className="connection-status" role="status">
      <span className="spinner" aria-hidden /> {t('frame.connection.lost', uiLanguage)}
    </div>
  );
}

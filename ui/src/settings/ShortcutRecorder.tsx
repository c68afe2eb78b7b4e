// The settings' recorder of the show/hide shortcut: a click starts recording,
// leaving the box stops it; a press with a modifier is saved.
import { useEffect, useState, type KeyboardEvent } from 'react';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import { useGlobalShortcutContext } from './GlobalShortcutProvider';
import { displayShortcut, recorderAction } from './shortcut';

export const CONFLICT_NOTICE_MS = 3000;

const isMac = () => typeof navigator !== 'undefined' && /mac/iu.test(navigator.platform);

export function ShortcutRecorder({ uiLanguage }: { uiLanguage: UiLanguage }) {
  const { globalShortcut, saveShortcut, isInitializing } = useGlobalShortcutContext();
  const [recording, setRecording] = useState(false);
  const [error, setError] = useState('');
  useEffect(() => {
    if (!error) return;
    const timer = setTimeout(() => setError(''), CONFLICT_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [error]);
  if (isInitializing) return null;

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!recording) return;
    event.preventDefault();
    event.stopPropagation();
    const action = recorderAction(event);
    if (action.kind === 'ignore') return;
    setRecording(false);
    if (action.kind === 'clear') {
      setError('');
      void saveShortcut(null).catch(() => undefined);
    }
    if (action.kind === 'save') void saveShortcut(action.shortcut).catch(() => setError(t('shortcut.conflict', uiLanguage)));
  };
  const shown = recording
    ? t('shortcut.recording', uiLanguage)
    : globalShortcut
      ? displayShortcut(globalShortcut, isMac())
      : t('shortcut.empty', uiLanguage);
  return (
    <>
      <h4 id="shortcut-label">{t('shortcut.label', uiLanguage)}</h4>
      <div className="shortcut-box" role="button" tabIndex={0} aria-labelledby="shortcut-label" aria-pressed={recording}
        onClick={() => setRecording(true)} onBlur={() => setRecording(false)} onKeyDown={onKeyDown}>
        {shown}
      </div>
      {error ? <p className="field-error" role="alert">{error}</p> : null}
    </>
  );
}

// The settings' recorder of the show/hide shortcut: a click starts recording,
// leaving the box stops it; a press with a modifier is saved.
import { useEffect, useId, useState, type KeyboardEvent } from 'react';
import { t } from '../i18n/catalogue';
import '../i18n/entries/auth';
import type { UiLanguage } from '../i18n/types';
import { useGlobalShortcutContext } from './GlobalShortcutProvider';
import { displayShortcut, recorderAction } from './shortcut';

export const CONFLICT_NOTICE_MS = 3000;

const isMac = () => typeof navigator !== 'undefined' && /mac/iu.test(navigator.platform);

export function ShortcutRecorder({ uiLanguage }: { uiLanguage: UiLanguage }) {
  const { globalShortcut, saveShortcut, isInitializing, isAvailable } = useGlobalShortcutContext();
  const [recording, setRecording] = useState(false);
  const [error, setError] = useState('');
  const labelId = useId();
  const valueId = useId();
  useEffect(() => {
    if (!error) return;
    const timer = setTimeout(() => setError(''), CONFLICT_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [error]);
  if (isInitializing || !isAvailable) return null;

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
      <h4 id={labelId}>{t('shortcut.label', uiLanguage)}</h4>
      {/* Named by the label and the shown text, so what is read out includes what is seen. */}
      <div className="shortcut-box" role="button" tabIndex={0} aria-labelledby={`${labelId} ${valueId}`} aria-pressed={recording}
        onClick={() => setRecording(true)} onBlur={() => setRecording(false)} onKeyDown={onKeyDown}>
        <span id={valueId}>{shown}</span>
      </div>
      {error ? <p className="field-error" role="alert">{error}</p> : null}
    </>
  );
}

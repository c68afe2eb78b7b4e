// The failure dialog's title and message for each way a sign-in fails; an
// unknown kind reads as a failed authorization. The detail is the core's or
// the page's line in the page's language, anything else as it came.
import { wordedCoreLine } from '../errors/coreLines';
import { t } from '../i18n/catalogue';
import '../i18n/entries/auth';
import '../i18n/entries/coreLines';
import type { UiLanguage } from '../i18n/types';
import type { FailureDialog } from './signInFlow';

const KNOWN = ['preparation', 'authorization_expired', 'user_info_failed', 'authorization_response_invalid', 'authorization_failed'];

export function failureDialogTexts(failure: FailureDialog, lang: UiLanguage): { title: string; message: string; detail: string | null } {
  const kind = KNOWN.includes(failure.kind) ? failure.kind : 'authorization_failed';
  return {
    title: t(`auth.failure.${kind}.title`, lang),
    message: t(`auth.failure.${kind}.message`, lang),
    detail: wordedCoreLine(failure.detail?.trim() ?? '', lang) || null,
  };
}

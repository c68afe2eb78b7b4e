// The settings of an existing share as its dialog edits them: the form a
// record opens with, what changed, whether it may be saved, and the patch.
import { isValidSharePasscode } from '../sharePaths';
import type { SharedResourceItem } from '../shareRecords';
import { shareRecordTitle } from './shareRecordView';

export type SettingsExpiryChoice = 'keep' | 'never' | '7d' | '14d' | '30d' | '90d';
export const SETTINGS_EXPIRY_CHOICES: SettingsExpiryChoice[] = ['keep', 'never', '7d', '14d', '30d', '90d'];
const SETTINGS_EXPIRY_DAYS: Record<Exclude<SettingsExpiryChoice, "keep">, number | null> = { never: null, '7d': 7, '14d': 14, '30d': 30, '90d': 90 };

export interface ShareSettingsForm {
  title: string;
  description: string;
  expiry: SettingsExpiryChoice;
  passcodeMode: 'required' | 'none';
  passcode: string;
}

export interface ShareSettingsPatch {
  share_title?: string;
  description?: string;
  expires_days?: number | null;
  passcode?: string;
}

export function initialSettingsForm(item: SharedResourceItem): ShareSettingsForm {
  const passcode = item.passcode.trim();
  return { title: shareRecordTitle(item), description: item.description.trim(), expiry: 'keep', passcodeMode: passcode ? 'required' : 'none', passcode };
}

export function settingsChanges(form: ShareSettingsForm, item: SharedResourceItem) {
  const recordPasscode = item.passcode.trim();
  const recordMode = recordPasscode ? 'required' : 'none';
  const title = form.title.trim() !== shareRecordTitle(item).trim();
  const description = form.description.trim() !== item.description.trim();
  const expiry = form.expiry !== 'keep';
  const passcode = form.passcodeMode !== recordMode || (form.passcodeMode === 'required' && form.passcode !== recordPasscode);
  const passcodeInvalid = form.passcodeMode === 'required' && passcode && !isValidSharePasscode(form.passcode);
  return { title, description, expiry, passcode, passcodeInvalid, any: title || description || expiry || passcode };
}

export function canSaveSettings(form: ShareSettingsForm, item: SharedResourceItem | null, saving: boolean): boolean {
  if (!item || saving || !form.title.trim()) return false;
  const changes = settingsChanges(form, item);
  return changes.any && !changes.passcodeInvalid;
}

/** Only what changed; never `generate_passcode`. */
export function settingsPatch(form: ShareSettingsForm, item: SharedResourceItem): ShareSettingsPatch {
  const changes = settingsChanges(form, item);
  return {
    ...(changes.title ? { share_title: form.title.trim() } : {}),
    ...(changes.description ? { description: form.description.trim() } : {}),
    ...(form.expiry !== 'keep' ? { expires_days: SETTINGS_EXPIRY_DAYS[form.expiry] } : {}),
    ...(changes.passcode ? { passcode: form.passcodeMode === 'required' ? form.passcode : '' } : {}),
  };
}

/** The form after a passcode mode switch: "none" empties the field, "required" restores the record's passcode. */
export function withPasscodeMode(form: ShareSettingsForm, mode: 'required' | 'none', item: SharedResourceItem): ShareSettingsForm {
  return { ...form, passcodeMode: mode, passcode: mode === 'none' ? '' : item.passcode.trim() };
}

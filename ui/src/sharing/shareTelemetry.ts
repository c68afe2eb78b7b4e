// The properties of the share events ("share.generated", "share.copied",
// "share.qr_viewed", "share.opened").
import { eventProperties, type EventProperties } from '../telemetry/telemetry';
import type { ShareType } from './shareRecords';
import type { ShareExpiryDays } from './shareRequest';
import type { ShareTarget } from './shareTarget';

export interface ShareEventInput {
  shareType: ShareType;
  status: 'completed' | 'failed';
  target: ShareTarget | null;
  passcodeRequired: boolean;
  expiresDays: ShareExpiryDays;
  failureStage?: 'generate' | 'open_link';
}

export function shareEventProperties(input: ShareEventInput): EventProperties {
  const skill = input.shareType === 'skill';
  return eventProperties(
    {
      share_type: input.shareType,
      status: input.status,
      source_surface: input.target?.sourceSurface ?? 'share_dialog',
      skill_name: skill ? input.target?.skillName ?? undefined : undefined,
      skill_author: skill ? input.target?.skillAuthor ?? undefined : undefined,
      passcode_required: input.passcodeRequired,
      expires_days: input.expiresDays,
      session_id: input.target?.sessionId ?? undefined,
      failure_stage: input.failureStage,
    },
    ['expires_days'],
  );
}

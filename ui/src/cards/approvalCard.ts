import type { ApprovalEventPayload } from '../generated/records';
import { t } from '../i18n/catalogue';
import '../i18n/entries/cards';
import '../i18n/entries/coreLines';
import { wordedCoreLine } from '../errors/coreLines';
import type { UiLanguage } from '../i18n/types';
import { decodeEscapes } from '../text/escapes';

export interface CardBadge {
  text: string;
  tone: 'warning' | 'neutral';
}

export interface CardDetail {
  label: string;
  text: string;
}

export interface ApprovalCardModel {
  headline: string;
  reasonSummary: string | null;
  badges: CardBadge[];
  details: CardDetail[];
  rememberAvailable: boolean;
  rememberLabel: string;
  rememberDefaultChecked: boolean;
}

export interface ApprovalCardContext {
  /** The current session's workspace folder, to name it "Session folder". */
  sessionWorkspacePath?: string | null;
  /** The user's home folder, shown as "~". */
  homeDir?: string | null;
}

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');
const textList = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string' && v.trim() !== '').map((v) => v.trim()) : [];

const ASK_EACH_TIME_CLASSES = [
  'network_remote', 'filesystem_mutation', 'sensitive_read', 'shell_trampoline', 'supply_chain', 'persistence', 'privilege_system',
];
const WHY_BY_CLASS = [...ASK_EACH_TIME_CLASSES.slice(1), 'local_repeatable_process'];
const WHY_BY_SCOPE = ['skill_registry', 'mcp_registry', 'workspace'];
const BADGE_CLASSES: Record<string, CardBadge['tone']> = {
  network_remote: 'warning', filesystem_mutation: 'warning', sensitive_read: 'warning', shell_trampoline: 'warning',
  supply_chain: 'warning', persistence: 'warning', privilege_system: 'warning', script_exec: 'neutral',
  safe_read_only: 'neutral', system_metadata: 'neutral', tool_probe: 'neutral', archive_listing: 'neutral',
  local_repeatable_process: 'neutral',
};
const PROVENANCES = ['official_skill_source', 'agent_authored', 'user_uploaded', 'user_selected_existing', 'tool_materialized', 'unknown'];
const INSPECTION_FLAGS: [string[], string][] = [
  [['network_access'], 'network_access'],
  [['file_mutation', 'destructive_operation'], 'file_mutation'],
  [['sensitive_file_access', 'env_access'], 'sensitive'],
  [['privilege_escalation', 'permission_change'], 'privilege'],
  [['package_install'], 'package_install'],
  [['process_spawn'], 'process_spawn'],
  [['persistence'], 'persistence'],
  [['dynamic_code'], 'dynamic_code'],
  [['truncated'], 'truncated'],
];
const SCRIPT_PHRASES = [/^(?:allow ostrel to )?run python script\s+(.+)$/i, /^(?:允许\s*ostrel\s*)?运行\s*python\s*脚本\s*(.+)$/i];

function lastPathSegment(path: string): string {
  const clean = path.replace(/[?#].*$/, '').replace(/[\\/]+$/, '');
  return clean.split(/[\\/]/).pop() ?? '';
}

// The file a command's script scan names: the script the command runs.
function inspectedPath(proposal: Record<string, unknown>): string {
  for (const key of ['script_inspection', 'script_inspection_unavailable']) {
    const scan = proposal[key];
    if (scan && typeof scan === 'object') return text((scan as Record<string, unknown>).path);
  }
  return '';
}

function scriptName(summary: string, question: string, proposal: Record<string, unknown>): string {
  const fromPath =
    lastPathSegment(text(proposal.script_path)) ||
    lastPathSegment(inspectedPath(proposal)) ||
    lastPathSegment(text(proposal.destination_summary));
  if (fromPath) return fromPath;
  for (const phrase of [summary, question]) {
    const trimmed = phrase.replace(/[?.。]+$/, '').trim();
    for (const pattern of SCRIPT_PHRASES) {
      const match = pattern.exec(trimmed);
      if (match) return match[1].trim();
    }
  }
  return '';
}

function inspectionRisk(proposal: Record<string, unknown>): string | null {
  const inspection = proposal.script_inspection;
  if (!inspection || typeof inspection !== 'object') return null;
  const flags = inspection as Record<string, unknown>;
  return INSPECTION_FLAGS.find(([names]) => names.some((name) => flags[name] === true))?.[1] ?? null;
}

function provenanceText(proposal: Record<string, unknown>, lang: UiLanguage): string {
  const provenance = text(proposal.script_provenance).toLowerCase();
  if (!PROVENANCES.includes(provenance)) return '';
  const changed = proposal.script_provenance_hash_matches === false ? t('cards.provenance.changed', lang) : '';
  return t(`provenance.${provenance}`, lang) + changed;
}

function displayPath(path: string, homeDir: string | null | undefined): string {
  const home = (homeDir ?? '').replace(/[\\/]+$/, '');
  if (home && (path === home || path.startsWith(`${home}/`) || path.startsWith(`${home}\\`))) return `~${path.slice(home.length)}`;
  return path;
}

function listed(items: string[]): string {
  return items.slice(0, 4).join(', ') + (items.length > 4 ? ' ...' : '');
}

/** The packages with their pins: the first ten, then how many more. */
function listedPackages(items: string[], lang: UiLanguage): string {
  const list = items.slice(0, 10).join(', ');
  return items.length > 10 ? t('cards.detail.morePackages', lang, { list, count: items.length - 10 }) : list;
}

/** The readable card of a pending approval, or null when there is nothing to show. */
export function buildApprovalCard(
  approval: ApprovalEventPayload | null,
  lang: UiLanguage,
  context: ApprovalCardContext = {},
): ApprovalCardModel | null {
  if (!approval) return null;
  const proposal = approval.proposal && typeof approval.proposal === 'object' ? (approval.proposal as Record<string, unknown>) : null;
  const question = text(approval.question);
  if (!proposal && !question) return null;
  const p = proposal ?? {};
  const remember = approval.remember_option ?? null;
  const localCommand =
    !!remember && (remember.family === 'local_code_execution' || remember.key === 'approval.session.local_code_execution');
  const opClass = text(p.operation_class);
  const scope = text(p.runtime_scope);
  const summary = text(p.summary);
  const destination = text(p.destination_summary);
  const riskReason = text(p.risk_reason);
  const review = (p.auto_review && typeof p.auto_review === 'object' ? p.auto_review : {}) as Record<string, unknown>;
  const reviewReason = text(review.reason);
  const risk = inspectionRisk(p);

  let headline: string;
  if (opClass === 'script_exec') {
    const name = scriptName(summary, question, p);
    const inspection = (p.script_inspection ?? {}) as Record<string, unknown>;
    const python = text(inspection.language).toLowerCase() === 'python' || /python/i.test(`${summary} ${question}`);
    const base = python ? 'cards.headline.runPythonScript' : 'cards.headline.runScript';
    headline = name ? t(`${base.replace('Script', 'ScriptNamed')}`, lang, { name }) : t(base, lang);
  } else if (localCommand) {
    headline = t('cards.headline.runLocalCommand', lang);
  } else {
    // The summary is the core's fixed English line: worded in the page's language where the table knows it.
    headline = wordedCoreLine(summary, lang) || question;
  }

  const whyKey = (() => {
    if (opClass === 'network_remote') return destination ? 'network_to' : 'network';
    if (WHY_BY_CLASS.includes(opClass)) return opClass;
    if (opClass === 'script_exec') return null;
    return WHY_BY_SCOPE.includes(scope) ? scope : null;
  })();
  let reasonSummary: string | null = null;
  if (opClass === 'script_exec') {
    const why = risk ? t(`cards.risk.short.${risk}`, lang) : t('cards.why.local_script', lang);
    reasonSummary = t('cards.reason.because', lang, { why });
  } else if (whyKey) {
    reasonSummary = t('cards.reason.because', lang, { why: t(`cards.why.${whyKey}`, lang, { destination }) });
  } else if (riskReason || reviewReason) {
    reasonSummary = t('cards.reason.needsConfirmation', lang);
  }

  let reasonDetail = '';
  if (opClass || riskReason || reviewReason) {
    if (opClass === 'script_exec') {
      reasonDetail = risk
        ? t(`cards.risk.sentence.${risk === 'persistence' ? 'process_spawn' : risk}`, lang)
        : t('cards.detail.local_script', lang);
    } else if (whyKey) {
      reasonDetail = t(`cards.detail.${whyKey}`, lang, { destination });
    }
    if (!remember && ASK_EACH_TIME_CLASSES.includes(opClass)) {
      reasonDetail = [reasonDetail, t('cards.detail.confirmEachTime', lang)].filter(Boolean).join(' ');
    }
  }

  const provenance = text(p.script_provenance).toLowerCase();
  let safer = '';
  if (opClass === 'script_exec') {
    const trusted = (provenance === 'agent_authored' || provenance === 'official_skill_source') && p.script_provenance_hash_matches !== false;
    if (!trusted) safer = t('cards.safer.script', lang);
  } else if (opClass === 'network_remote') {
    safer = t('cards.safer.network', lang);
  }

  const reviewLine = [
    text(review.audit_label),
    text(review.decision) && `decision: ${text(review.decision)}`,
    text(review.status) && `status: ${text(review.status)}`,
    text(review.risk_level) && `risk: ${text(review.risk_level)}`,
    reviewReason,
  ].filter(Boolean).join(' · ');

  const workspace = (context.sessionWorkspacePath ?? '').trim();
  const cwd = text(p.cwd_path);
  const dependencies = textList(p.dependencies);
  const pythonVersion = text(p.python_version);

  const badges: CardBadge[] = [];
  if (localCommand) badges.push({ text: t('cards.badge.local_repeatable_process', lang), tone: 'neutral' });
  else if (opClass in BADGE_CLASSES) badges.push({ text: t(`cards.badge.${opClass}`, lang), tone: BADGE_CLASSES[opClass] });
  const neutral = (key: string, vars?: Record<string, string | number>): CardBadge => ({ text: t(key, lang, vars), tone: 'neutral' });
  const warning = (key: string, vars?: Record<string, string | number>): CardBadge => ({ text: t(key, lang, vars), tone: 'warning' });
  if (scope === 'workspace_process') {
    badges.push(neutral('cards.badge.currentSession'));
    badges.push(p.background === true ? warning('cards.badge.backgroundProcess') : neutral('cards.badge.foregroundRun'));
    if (cwd) badges.push(neutral(cwd === workspace ? 'cards.badge.sessionFolder' : 'cards.badge.workingDirectory'));
  } else if (scope === 'workspace') {
    badges.push(neutral('cards.badge.currentSession'));
    if (pythonVersion) badges.push(neutral('cards.badge.python', { version: pythonVersion }));
    badges.push(dependencies.length > 0 ? warning('cards.badge.dependencies', { count: dependencies.length }) : neutral('cards.badge.runtimePrepare'));
  } else if (scope === 'mcp_registry') {
    badges.push(warning('cards.badge.configChange'));
  } else if (scope === 'skill_registry') {
    badges.push(warning('cards.badge.skillChange'));
  }
  const fileChanges = textList(p.changed_paths).length + textList(p.remove_paths).length;
  if (fileChanges > 0) badges.push(warning('cards.badge.fileChanges', { count: fileChanges }));

  const path = cwd || text(p.workspace_path);
  const envKeys = textList(p.env_keys);
  const candidates: (CardDetail & { kept?: boolean })[] = [
    { label: t('cards.label.target', lang), text: destination },
    { label: t('cards.label.source', lang), text: provenanceText(p, lang) },
    { label: t('cards.label.autoReview', lang), text: reviewLine, kept: true },
    { label: t('cards.label.reason', lang), text: reasonDetail },
    { label: t('cards.label.saferPath', lang), text: safer },
    { label: t('cards.label.command', lang), text: text(p.command_preview), kept: true },
    { label: t(path && path === workspace ? 'cards.label.sessionFolder' : 'cards.label.path', lang), text: displayPath(path, context.homeDir) },
    { label: t('cards.label.python', lang), text: pythonVersion && scope !== 'workspace' ? `Python ${pythonVersion}` : '' },
    { label: t('cards.label.dependencies', lang), text: dependencies.length ? listedPackages(dependencies, lang) : '', kept: true },
    { label: t('cards.label.environment', lang), text: envKeys.length ? listed(envKeys) : '' },
    { label: t('cards.label.rollback', lang), text: text(p.rollback) },
  ];
  const present = candidates.map((detail, order) => ({ ...detail, order })).filter((detail) => detail.text !== '');
  const taken = present.slice(0, 4);
  for (const outside of present.slice(4).filter((detail) => detail.kept)) {
    const replace = taken.map((detail) => !!detail.kept).lastIndexOf(false);
    if (replace >= 0) taken[replace] = outside;
  }
  const details = taken.sort((a, b) => a.order - b.order).map(({ label, text: value }) => ({ label, text: value }));

  let rememberLabelKey = 'cards.remember.actions';
  if (localCommand) rememberLabelKey = 'cards.remember.localCommands';
  else if (scope === 'workspace_process' && text(p.command_preview)) rememberLabelKey = 'cards.remember.commands';
  else if (scope === 'workspace') rememberLabelKey = 'cards.remember.runtime';

  return {
    headline: decodeEscapes(headline),
    reasonSummary: reasonSummary === null ? null : decodeEscapes(reasonSummary),
    badges: badges.slice(0, 3),
    details,
    rememberAvailable: !!remember,
    rememberLabel: t(rememberLabelKey, lang),
    rememberDefaultChecked: localCommand,
  };
}

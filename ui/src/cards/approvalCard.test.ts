import { describe, expect, it } from 'vitest';
import type { ApprovalEventPayload } from '../generated/records';
import { decodeEscapes } from '../text/escapes';
import { buildApprovalCard } from './approvalCard';
import { errorBannerText } from './errorBanner';

function approval(proposal: Record<string, unknown> | null, extra: Partial<ApprovalEventPayload> = {}): ApprovalEventPayload {
  return { request_id: 'r', tool_call_id: 'c', tool_name: 'exec', question: 'Allow this?', proposal, ...extra };
}
const context = { sessionWorkspacePath: '/home/ann/ws/s1', homeDir: '/home/ann' };
const detail = (card: ReturnType<typeof buildApprovalCard>, label: string) => card?.details.find((d) => d.label === label)?.text;

describe('buildApprovalCard', () => {
  it('explains a network command to a named host and says it is confirmed each time', () => {
    const card = buildApprovalCard(
      approval({
        operation_class: 'network_remote', runtime_scope: 'workspace_process', summary: 'Fetch the index',
        destination_summary: 'api.example.com', command_preview: 'curl https://api.example.com', cwd_path: '/home/ann/ws/s1',
      }),
      'en', context,
    )!;
    expect(card.headline).toBe('Fetch the index');
    expect(card.reasonSummary).toBe('Because this will access api.example.com, please approve before continuing.');
    expect(card.badges).toEqual([
      { text: 'Network access', tone: 'warning' },
      { text: 'Current session', tone: 'neutral' },
      { text: 'Foreground run', tone: 'neutral' },
    ]);
    expect(detail(card, 'Reason')).toBe(
      'This action will access api.example.com. This kind of operation must be confirmed each time instead of being remembered for the session.',
    );
    expect(card.rememberAvailable).toBe(false);
  });

  it('flags a changed agent-written script and advises recreating it', () => {
    const card = buildApprovalCard(
      approval({
        operation_class: 'script_exec', script_path: '/home/ann/ws/s1/fit.py?x=1', script_provenance: 'agent_authored',
        script_provenance_hash_matches: false, script_inspection: { language: 'python', file_mutation: true, network_access: false },
      }),
      'en', context,
    )!;
    expect(card.headline).toBe('Run Python script fit.py');
    expect(card.reasonSummary).toBe('Because this script can change local files, please approve before continuing.');
    expect(detail(card, 'Source')).toBe('Authored by the agent in this session, and the script contents have changed');
    expect(detail(card, 'Safer path')).toMatch(/^Let Ostrel recreate the script/);
    expect(card.badges).toEqual([{ text: 'Script run', tone: 'neutral' }]);
  });

  it('names the script a command runs by the file its scan read, not by the targets line', () => {
    const card = buildApprovalCard(
      approval({
        operation_class: 'script_exec', destination_summary: 'Targets chart.py, data.csv', command_preview: 'python3 scripts/chart.py data.csv',
        script_inspection: { language: 'python', path: '/home/ann/ws/s1/scripts/chart.py' },
      }),
      'en', context,
    )!;
    expect(card.headline).toBe('Run Python script chart.py');
  });

  it('shows a delete of a script as the command that changes files', () => {
    const card = buildApprovalCard(
      approval({
        operation_class: 'filesystem_mutation', runtime_scope: 'workspace_process', summary: 'Run local command rm -f scripts/chart.py',
        destination_summary: 'Targets chart.py', command_preview: 'rm -f scripts/chart.py', cwd_path: '/home/ann/ws/s1',
      }),
      'en', context,
    )!;
    expect(card.headline).toBe('Run local command rm -f scripts/chart.py');
    expect(card.reasonSummary).toBe('Because this can change local files, please approve before continuing.');
    expect(card.badges[0]).toEqual({ text: 'File change', tone: 'warning' });
  });

  it('words the summary the core wrote in the page language, the names it carries as they came', () => {
    const install = approval({ summary: "Install MCP server 'notes' via command '/opt/notes-mcp'", runtime_scope: 'mcp_registry' });
    expect(buildApprovalCard(install, 'zh')!.headline).toBe('通过命令“/opt/notes-mcp”安装 MCP 服务器“notes”');
    expect(buildApprovalCard(install, 'ja')!.headline).toBe('コマンド「/opt/notes-mcp」で MCP サーバー「notes」をインストール');
    expect(buildApprovalCard(install, 'en')!.headline).toBe("Install MCP server 'notes' via command '/opt/notes-mcp'");
  });

  it('takes the script name from the question and needs no advice for an unchanged official script', () => {
    const card = buildApprovalCard(
      approval({ operation_class: 'script_exec', script_provenance: 'official_skill_source' }, { question: 'Allow Ostrel to run Python script plot.py?' }),
      'en',
    )!;
    expect(card.headline).toBe('Run Python script plot.py');
    expect(card.reasonSummary).toBe('Because this will run a local script, please approve before continuing.');
    expect(detail(card, 'Safer path')).toBeUndefined();
  });

  it('keeps four details, always including the auto review and the command', () => {
    const card = buildApprovalCard(
      approval({
        operation_class: 'filesystem_mutation', destination_summary: 'report.md', script_provenance: 'user_uploaded',
        risk_reason: 'writes files', auto_review: { audit_label: 'AR', decision: 'ask', risk_level: 'medium' },
        command_preview: 'rm -rf out', cwd_path: '/home/ann/other', rollback: 'restore from backup',
      }),
      'en', context,
    )!;
    expect(card.details.map((d) => d.label)).toEqual(['Target', 'Source', 'Auto review', 'Command']);
    expect(detail(card, 'Auto review')).toBe('AR · decision: ask · risk: medium');
  });

  it('offers remembering local commands, checked by default', () => {
    const card = buildApprovalCard(
      approval({ operation_class: 'local_repeatable_process', runtime_scope: 'workspace_process', background: true, cwd_path: '/tmp/x' },
        { remember_option: { key: 'approval.session.local_code_execution', scope: 'session', family: 'other' } }),
      'en', context,
    )!;
    expect(card.headline).toBe('Run local command');
    expect(card.badges.map((b) => [b.text, b.tone])).toEqual([
      ['Local command', 'neutral'], ['Current session', 'neutral'], ['Background process', 'warning'],
    ]);
    expect(card).toMatchObject({ rememberAvailable: true, rememberLabel: 'Allow similar local commands this session', rememberDefaultChecked: true });
    expect(detail(card, 'Path')).toBe('/tmp/x');
  });

  it('describes a runtime preparation in the session', () => {
    const card = buildApprovalCard(
      approval({ runtime_scope: 'workspace', python_version: '3.11', dependencies: ['numpy', '', 'pandas'], workspace_path: '/home/ann/ws/s1/env',
        changed_paths: ['a'], remove_paths: ['b'] }, { remember_option: { key: 'k', scope: 'session' } }),
      'zh', context,
    )!;
    expect(card.badges).toEqual([
      { text: '当前会话', tone: 'neutral' }, { text: 'Python 3.11', tone: 'neutral' }, { text: '2 个依赖', tone: 'warning' },
    ]);
    expect(card.reasonSummary).toBe('由于此操作会准备当前会话的运行环境，请先确认后再继续。');
    expect(card.details.find((d) => d.label === '路径')?.text).toBe('~/ws/s1/env');
    expect(card.rememberDefaultChecked).toBe(false);
  });

  it('names the packages it installs with their pins, the first ten and how many more', () => {
    const packages = Array.from({ length: 12 }, (_, i) => `pkg${i + 1}==1.${i + 1}`);
    const cases: [string[], string][] = [
      [['numpy>=1.26', 'pillow'], 'numpy>=1.26, pillow'],
      [packages.slice(0, 10), packages.slice(0, 10).join(', ')],
      [packages, `${packages.slice(0, 10).join(', ')}, and 2 more`],
    ];
    for (const [dependencies, listedText] of cases) {
      const card = buildApprovalCard(
        approval({ runtime_scope: 'workspace', python_version: '3.11', dependencies, workspace_path: '/home/ann/ws/s1/env',
          rollback: 'Keep the previous runtime', summary: 'Prepare the current session runtime' }),
        'en', context,
      )!;
      expect(card.details.find((d) => d.label === 'Dependencies')?.text).toBe(listedText);
    }
  });

  it('shows nothing without a proposal and a question', () => {
    expect(buildApprovalCard(approval(null, { question: '  ' }), 'en')).toBeNull();
    expect(buildApprovalCard(approval(null), 'en')?.headline).toBe('Allow this?');
  });

  it('decodes written escape sequences, also when written twice', () => {
    expect(decodeEscapes('Pick one:\\nA\\tB \\u0041')).toBe('Pick one:\nA\tB A');
    expect(decodeEscapes('x\\\\u0041')).toBe('x\\A');
  });
});

describe('errorBannerText', () => {
  const now = new Date(2026, 0, 1, 9, 5, 0);
  it.each([
    ['daily limit', 'E_RATE_LIMIT: {"window":"daily","retry_after_secs":100}', 'Daily limit reached. Try again tomorrow.'],
    ['hourly limit', 'chat failed E_RATE_LIMIT:{"window":"hourly","retry_after_secs":3600}', 'Hourly limit reached. Try again after 10:05.'],
    ['other errors get their friendly text', 'connection refused', 'Network issue. Check your connection and try again.'],
    ['technical errors get the banner fallback', 'failed to parse http://x', 'An error occurred. Please try again.'],
  ])('%s', (_name, message, expected) => {
    expect(errorBannerText({ message }, 'en', now)).toBe(expected);
  });
});

describe('approval card texts', () => {
  it('builds every class, scope and inspection risk in every language', () => {
    const classes = ['network_remote', 'filesystem_mutation', 'sensitive_read', 'shell_trampoline', 'supply_chain', 'persistence',
      'privilege_system', 'script_exec', 'safe_read_only', 'system_metadata', 'tool_probe', 'archive_listing', 'local_repeatable_process', ''];
    const scopes = ['workspace_process', 'workspace', 'mcp_registry', 'skill_registry', ''];
    const flags = ['network_access', 'destructive_operation', 'env_access', 'permission_change', 'package_install', 'process_spawn',
      'persistence', 'dynamic_code', 'truncated'];
    for (const lang of ['en', 'zh', 'ja'] as const) {
      for (const operation_class of classes) {
        for (const runtime_scope of scopes) {
          const card = buildApprovalCard(approval({
            operation_class, runtime_scope, risk_reason: 'r', cwd_path: '/x', command_preview: 'c', python_version: '3.12',
            script_provenance: 'tool_materialized', destination_summary: 'd',
          }), lang);
          expect(card?.headline).toBeTruthy();
        }
      }
      for (const flag of flags) {
        const card = buildApprovalCard(approval({ operation_class: 'script_exec', script_inspection: { [flag]: true } }), lang);
        expect(card?.reasonSummary).toBeTruthy();
      }
    }
  });
});

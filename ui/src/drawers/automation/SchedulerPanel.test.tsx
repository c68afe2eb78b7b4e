// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, click, render } from '../../chat/components/testRender';
import { createFakeCore, installFakeCore, removeFakeCore, until } from '../../frame/fakeCore';
import { invoke } from '../../bridge/page';
import type { UiLanguage } from '../../i18n/types';
import { createSchedulerApi } from './schedulerApi';
import { SchedulerPanel } from './SchedulerPanel';

const task = (over: Record<string, unknown> = {}) => ({
  id: 'task-1', name: 'Digest', prompt: 'Summarise', schedule: { kind: 'daily', hour: 9, minute: 0 }, enabled: true,
  created_at: '2026-12-01T00:00:00Z', updated_at: '2026-12-01T00:00:00Z', ...over,
});

function type(field: HTMLInputElement | HTMLTextAreaElement, text: string) {
  act(() => {
    const prototype = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, 'value')!.set!.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('the Automations drawer', () => {
  let core: ReturnType<typeof createFakeCore>;
  let tasks: ReturnType<typeof task>[];
  let answers: Record<string, (args: Record<string, unknown>) => unknown>;
  beforeEach(() => {
    tasks = [task()];
    answers = {
      scheduler_list_tasks: () => tasks,
      scheduler_create_task: () => {
        throw new Error("Task 'task-1' already exists");
      },
      scheduler_set_enabled: () => {
        throw new Error('Cannot enable one-time task after its scheduled time; create a new task');
      },
      scheduler_run_now: () => null,
      scheduler_finish_run: () => null,
      scheduler_delete_task: () => {
        throw new Error("Task 'task-1' not found");
      },
    };
    core = installFakeCore(Object.fromEntries(Object.keys(answers).map((name) => [name, (args) => answers[name](args)])));
  });
  let views: { unmount(): void }[] = [];
  afterEach(() => {
    for (const view of views.splice(0)) view.unmount();
    removeFakeCore(core);
  });

  function open(lang: UiLanguage = 'en') {
    const onChanged = vi.fn();
    const onClose = vi.fn();
    const drawer = (uiLanguage: UiLanguage) => (
      <SchedulerPanel uiLanguage={uiLanguage} open visible onClose={onClose} onChanged={onChanged} onAskAgent={() => {}} onSelectSession={() => {}} />
    );
    const view = render(drawer(lang));
    views.push(view);
    const panel = () => document.body.querySelector<HTMLElement>('.drawer-panel')!;
    const status = () => panel().querySelector('.scheduler-message')?.textContent ?? '';
    return { view, panel, status, onChanged, onClose, speak: (next: UiLanguage) => view.rerender(drawer(next)) };
  }

  it('keeps the form and the list when the core refuses a save, and names the failure', async () => {
    const { panel, status } = open();
    await until(() => panel().querySelector('.scheduler-task') !== null, 'the task');
    const name = panel().querySelector<HTMLInputElement>('.scheduler-form input')!;
    click(buttonByText(panel(), 'Create'));
    expect(status()).toBe('Name and prompt are required.');
    type(name, 'Second');
    type(panel().querySelector('textarea')!, 'Again');
    click(buttonByText(panel(), 'Create'));
    await until(() => status().startsWith('Save failed:'), 'the refusal');
    expect(status()).toBe("Save failed: Task 'task-1' already exists");
    expect(name.value).toBe('Second');
    expect(panel().textContent).toContain('Digest');
  });

  it('tells an expired one-time task, a deduplicated run and a failed load apart', async () => {
    tasks = [task({ enabled: false, one_time_at: '2999-01-01T00:00:00Z', last_run_status: 'ignored_disabled' }), task({ id: 'task-2', name: 'Evening' })];
    const { panel, status } = open();
    await until(() => panel().textContent!.includes('Evening'), 'the tasks');
    const cards = () => [...panel().querySelectorAll<HTMLElement>('.scheduler-task')];
    // The one-time task is disabled with its moment ahead: it stays active, with "Enable" and no run.
    expect(buttonByText(cards()[0], 'Run now').disabled).toBe(true);
    expect(buttonByText(cards()[0], 'Edit').title).toBe('Delete and recreate one-time tasks');
    click(buttonByText(cards()[0], 'Enable'));
    await until(() => status() !== '', 'the toggle failure');
    expect(status()).toBe('This one-time task has expired and cannot be enabled. Create a new task.');

    click(buttonByText(cards()[1], 'Run now'));
    await until(() => status().startsWith('Task was not'), 'the run');
    expect(status()).toBe('Task was not triggered (possibly deduplicated or disabled).');

    answers.scheduler_list_tasks = () => [{ id: 'broken' }];
    await until(() => buttonByText(panel(), 'Refresh').disabled === false, 'the loading tail');
    click(buttonByText(panel(), 'Refresh'));
    await until(() => status().startsWith('Failed to load tasks:'), 'the load failure');
    expect(status()).toMatch(/^Failed to load tasks: Invalid scheduled task list: 0\.name: /);
    expect(cards()).toHaveLength(2);
  });

  it('words the core\'s refusals in the page\'s language, and again when the language changes', async () => {
    answers.scheduler_run_now = () => {
      throw new Error('Failed to create run dir /home/u/.ostrel/scheduler/runs/task-1: No space left on device');
    };
    const { panel, status, speak } = open('zh');
    await until(() => panel().querySelector('.scheduler-task') !== null, 'the task');
    click(buttonByText(panel(), '立即运行'));
    await until(() => status() !== '', 'the run failure');
    expect(status()).toBe('触发失败：无法创建运行记录文件夹 /home/u/.ostrel/scheduler/runs/task-1：No space left on device');
    speak('ja');
    expect(status()).toBe('実行に失敗しました: 実行記録のフォルダー /home/u/.ostrel/scheduler/runs/task-1 を作成できませんでした：No space left on device');

    click(buttonByText(panel().querySelector('.scheduler-task')!, '削除'));
    const dialog = () => document.body.querySelector<HTMLElement>('[role="alertdialog"]')!;
    click(buttonByText(dialog(), '削除'));
    await until(() => dialog().querySelector('[role="alert"]') != null, 'the failure');
    expect(dialog().querySelector('[role="alert"]')!.textContent).toBe('削除に失敗しました: タスク「task-1」が見つかりません');
    speak('zh');
    expect(dialog().querySelector('[role="alert"]')!.textContent).toBe('删除失败：找不到任务“task-1”');
  });

  it('shows the outcome once the chat runtime reported the run, and not after a refused report', async () => {
    answers.scheduler_finish_run = ({ request }) => {
      const { status } = request as { status: string };
      if (status === 'refused') throw new Error('Run not found');
      tasks = [task({ last_run_status: status, last_run_at: '2026-12-02T09:00:00Z' })];
      return null;
    };
    const { panel } = open();
    await until(() => panel().querySelector('.scheduler-task') !== null, 'the task');
    expect(panel().textContent).not.toContain('Last run:');
    const loads = () => core.callsOf('scheduler_list_tasks').length;
    const before = loads();
    // The chat runtime's own wrapper, as a scheduled request of the page ends.
    const reports = createSchedulerApi(invoke, () => true);
    await expect(reports.finishRun({ task_id: 'task-1', run_id: 'run-1', status: 'refused' })).rejects.toThrow('Run not found');
    expect(loads()).toBe(before);
    await reports.finishRun({ task_id: 'task-1', run_id: 'run-1', status: 'completed' });
    await until(() => panel().textContent!.includes('Last run: completed'), 'the outcome');
    expect(loads()).toBe(before + 1);
  });

  it('keeps a refused delete in its dialog, and closing asks for the automation refresh', async () => {
    const { panel, onChanged, onClose } = open();
    await until(() => panel().querySelector('.scheduler-task') !== null, 'the task');
    click(buttonByText(panel().querySelector('.scheduler-task')!, 'Delete'));
    const dialog = () => document.body.querySelector<HTMLElement>('[role="alertdialog"]');
    expect(dialog()!.textContent).toContain(
      'After deleting "Digest", it will be removed from the task list and will no longer run automatically.');
    click(buttonByText(dialog()!, 'Delete'));
    await until(() => dialog()?.querySelector('[role="alert"]') != null, 'the failure');
    expect(dialog()!.querySelector('[role="alert"]')!.textContent).toBe("Delete failed: Task 'task-1' not found");
    click(buttonByText(dialog()!, 'Cancel'));
    expect(dialog()).toBeNull();
    expect(onChanged).not.toHaveBeenCalled();

    click(panel().querySelector('.drawer-close'));
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

// The install view of the MCPs drawer: the transport switch, the fields of
// each transport, the JSON import, the name a streamable-HTTP server gives
// itself, and the install. Form and JSON errors never reach the core.
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/mcp';
import { failureTextIn } from '../../i18n/pageText';
import type { UiLanguage } from '../../i18n/types';
import type { McpApi } from './mcpApi';
import { EMPTY_FORM, formFromJson, installPrompt, installRequestFromForm, type McpForm, type McpTransport } from './mcpForm';
import { actionFailureText } from './mcpTexts';

const JSON_SAMPLES: Record<McpTransport, string> = {
  streamable_http: JSON.stringify(
    { name: 'company_mcp', transport: 'streamable_http', url: 'https://example.com/mcp', headers: { 'X-Org-Id': 'demo' } }, null, 2),
  stdio: JSON.stringify(
    { name: 'git_tools', transport: 'stdio', command: 'npx', args: ['-y', '@modelcontextprotocol/server-git', '--read-only'] }, null, 2),
};
const ARGS_SAMPLE = '-y\n@modelcontextprotocol/server-git\n--read-only';

export interface McpInstallViewProps {
  lang: UiLanguage;
  api: McpApi;
  onBack: () => void;
  /** The server of this name was installed. */
  onInstalled: (name: string) => void;
  onAskAgent: (prompt: string) => void;
}

function Field({ label, help, children }: { label: string; help?: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="mcp-field">
      <label htmlFor={id}>{label}</label>
      {children(id)}
      {help ? <p className="mcp-help">{help}</p> : null}
    </div>
  );
}

export function McpInstallView({ lang, api, onBack, onInstalled, onAskAgent }: McpInstallViewProps) {
  const [form, setForm] = useState<McpForm>(EMPTY_FORM);
  const [jsonText, setJsonText] = useState('');
  const [jsonOpen, setJsonOpen] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [fetchingName, setFetchingName] = useState(false);
  const [error, setError] = useState('');
  const nameFetches = useRef(0);
  const formNow = useRef(form);
  formNow.current = form;
  const nameInput = useRef<HTMLInputElement | null>(null);
  // Set when a suggestion fills the name: in a field the user is in, it is
  // selected, so the next key typed replaces it rather than joining it.
  const selectSuggestion = useRef(false);
  useLayoutEffect(() => {
    if (!selectSuggestion.current) return;
    selectSuggestion.current = false;
    if (nameInput.current && nameInput.current === document.activeElement) nameInput.current.select();
  }, [form.name]);

  const set = (patch: Partial<McpForm>) => setForm((current) => ({ ...current, ...patch }));
  // Typing a name drops any suggestion still on its way: what the user types is never mixed with it.
  const typeName = (name: string) => {
    nameFetches.current += 1;
    setFetchingName(false);
    set({ name });
  };
  const input = (key: keyof McpForm, placeholder: string) => (id: string) => (
    <input id={id} ref={key === 'name' ? nameInput : undefined} className="mcp-input" value={form[key]} placeholder={placeholder} spellCheck={false}
      onChange={(event) => (key === 'name' ? typeName(event.currentTarget.value) : set({ [key]: event.currentTarget.value }))} />
  );
  const lines = (key: keyof McpForm, placeholder: string) => (id: string) => (
    <textarea id={id} className="mcp-input" rows={3} value={form[key]} placeholder={placeholder} spellCheck={false}
      onChange={(event) => set({ [key]: event.currentTarget.value })} />
  );

  // Only the newest fetch may fill the name or end the fetching state, and only into a name
  // that is still empty; the field stays open for typing meanwhile.
  const suggestName = async () => {
    const { url, name, bearerToken } = formNow.current;
    if (!url.trim() || name.trim()) return;
    try {
      new URL(url.trim());
    } catch {
      return;
    }
    const mine = ++nameFetches.current;
    setFetchingName(true);
    try {
      const suggested = await api.fetchServerName(url, bearerToken.trim() || null);
      if (mine === nameFetches.current && suggested) {
        setForm((current) => {
          if (current.name.trim()) return current;
          selectSuggestion.current = true;
          return { ...current, name: suggested };
        });
      }
    } catch {
      // A server that gives no name leaves the field to the user.
    } finally {
      if (mine === nameFetches.current) setFetchingName(false);
    }
  };

  const fillFromJson = () => {
    try {
      setForm(formFromJson(jsonText, form));
      setJsonOpen(false);
      setError('');
    } catch (failure) {
      setError(failureTextIn(failure, lang));
    }
  };

  const reset = () => {
    setForm(EMPTY_FORM);
    setJsonText('');
    setJsonOpen(false);
    setError('');
  };

  const install = async () => {
    let request;
    try {
      request = installRequestFromForm(form);
    } catch (failure) {
      return setError(failureTextIn(failure, lang));
    }
    setSubmitting(true);
    setError('');
    try {
      await api.installServer(request);
    } catch (failure) {
      console.error('Failed to install MCP server:', failure);
      setError(actionFailureText(failure, lang, 'mcp.error.install'));
      return;
    } finally {
      setSubmitting(false);
    }
    reset();
    onInstalled(request.name);
  };

  // Opened, the view's heading takes the focus from the button that opened it: the view is named, Tab goes on to the form.
  const heading = useRef<HTMLHeadingElement | null>(null);
  useEffect(() => heading.current?.focus(), []);

  const http = form.transport === 'streamable_http';
  return (
    <div className="mcp-drawer mcp-install">
      <div className="mcp-install-header">
        <div>
          <h3 ref={heading} tabIndex={-1}>{t('mcp.installView.title', lang)}</h3>
          <p className="mcp-help">{t('mcp.installView.lead', lang)}</p>
        </div>
        <button type="button" className="mcp-button" onClick={() => { setError(''); onBack(); }}>{t('mcp.installView.back', lang)}</button>
      </div>
      <div className="mcp-switch" role="group" aria-label={t('mcp.installView.transport', lang)}>
        {(['streamable_http', 'stdio'] as const).map((transport) => (
          <button key={transport} type="button" aria-pressed={form.transport === transport} className="mcp-button"
            onClick={() => set({ transport })}>
            {t(transport === 'stdio' ? 'mcp.transport.stdio' : 'mcp.transport.http', lang)}
          </button>
        ))}
      </div>
      <div className="mcp-help-box">
        <p>{t('mcp.help', lang)}</p>
        <button type="button" className="mcp-button" onClick={() => onAskAgent(installPrompt(form, lang))}>{t('mcp.askAgent', lang)}</button>
      </div>
      <section className="mcp-section">
        <h3>{t('mcp.direct.title', lang)}</h3>
        <p className="mcp-help">{t(http ? 'mcp.direct.hint.http' : 'mcp.direct.hint.stdio', lang)}</p>
        {http ? (
          <>
            <Field label={t('mcp.field.url', lang)}>
              {(id) => (
                <input id={id} className="mcp-input" value={form.url} placeholder="https://example.com/mcp" spellCheck={false}
                  onChange={(event) => set({ url: event.currentTarget.value })} onBlur={() => void suggestName()} />
              )}
            </Field>
            <Field label={t('mcp.field.name', lang)}>
              {input('name', fetchingName ? t('mcp.field.fetchingName', lang) : 'company_mcp')}
            </Field>
            <Field label={t('mcp.field.bearer', lang)}>{input('bearerToken', 'token')}</Field>
            <Field label={t('mcp.field.headers', lang)}>{lines('headersText', 'X-Org-Id: demo')}</Field>
          </>
        ) : (
          <>
            <Field label={t('mcp.field.name', lang)}>{input('name', 'git_tools')}</Field>
            <Field label={t('mcp.field.command', lang)} help={t('mcp.field.command.help', lang)}>{input('command', 'npx')}</Field>
            <Field label={t('mcp.field.args', lang)}>{lines('argsText', ARGS_SAMPLE)}</Field>
            <Field label={t('mcp.field.env', lang)}>{lines('envText', 'NODE_ENV=production')}</Field>
            <Field label={t('mcp.field.cwd', lang)}>{input('cwd', '/path/to/project')}</Field>
          </>
        )}
      </section>
      <section className="mcp-section">
        <div className="mcp-section-head">
          <div>
            <h3>{t('mcp.json.title', lang)}</h3>
            <p className="mcp-help">{t('mcp.json.lead', lang)}</p>
          </div>
          <button type="button" className="mcp-button" aria-expanded={jsonOpen} onClick={() => setJsonOpen((shown) => !shown)}>
            {t(jsonOpen ? 'mcp.json.hide' : 'mcp.json.show', lang)}
          </button>
        </div>
        {jsonOpen ? (
          <>
            <Field label={t('mcp.json.field', lang)} help={t('mcp.json.help', lang)}>
              {(id) => (
                <textarea id={id} className="mcp-input mcp-json" rows={5} value={jsonText} placeholder={JSON_SAMPLES[form.transport]}
                  spellCheck={false} onChange={(event) => setJsonText(event.currentTarget.value)} />
              )}
            </Field>
            <div>
              <button type="button" className="mcp-button" disabled={!jsonText.trim()} onClick={fillFromJson}>{t('mcp.json.fill', lang)}</button>
            </div>
          </>
        ) : null}
      </section>
      {error ? <div role="alert" className="mcp-error">{error}</div> : null}
      <div className="mcp-footer">
        <button type="button" className="mcp-button" disabled={submitting} onClick={reset}>{t('mcp.reset', lang)}</button>
        <button type="button" className="mcp-button primary" disabled={submitting} onClick={() => void install()}>
          {submitting ? <span className="drawer-spinner" aria-hidden /> : null}
          {t(submitting ? 'mcp.installing' : 'mcp.install', lang)}
        </button>
      </div>
    </div>
  );
}

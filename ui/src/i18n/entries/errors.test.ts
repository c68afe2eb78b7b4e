import { describe, expect, it } from 'vitest';
import { gatewayErrorMessage } from '../../errors/gatewayErrors';
import { UI_LANGUAGES } from '../types';

describe('gateway error texts', () => {
  it.each(UI_LANGUAGES)('a failed API key check names the usual key prefix (%s)', (lang) => {
    const text = gatewayErrorMessage({ error: 'MCP_TRUSTED_GATEWAY_ERROR error_code: 67200202' }, lang);
    expect(text).toContain('"sk-"');
  });
});

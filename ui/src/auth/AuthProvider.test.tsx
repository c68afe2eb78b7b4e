// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { render } from '../chat/components/testRender';
import { useAuth } from './AuthProvider';

describe('the sign-in context', () => {
  it('fails outside the provider with its name', () => {
    const Probe = () => (useAuth(), null);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useAuth must be used within AuthProvider');
    errors.mockRestore();
  });
});

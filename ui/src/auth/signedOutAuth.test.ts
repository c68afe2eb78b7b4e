import { describe, expect, it, vi } from 'vitest';
import { signedOutAuth } from './signedOutAuth';

describe('signed-out auth', () => {
  it('runs a call once and passes its failure through unchanged', async () => {
    const failure = new Error('401 Unauthorized');
    const call = vi.fn().mockRejectedValue(failure);
    await expect(signedOutAuth.withAuthRetry(call)).rejects.toBe(failure);
    expect(call).toHaveBeenCalledTimes(1);
    await expect(signedOutAuth.withAuthRetry(async () => 7)).resolves.toBe(7);
  });

  it('never repairs an authentication failure and is never signed in', async () => {
    await expect(signedOutAuth.recoverFromAuthError('401 Unauthorized')).resolves.toBe('unavailable');
    expect(signedOutAuth.isSignedIn).toBe(false);
    expect(signedOutAuth.signInAvailable).toBe(false);
  });
});

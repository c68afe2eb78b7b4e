import { useRef, useState } from 'react';
import { useMenu } from '../frame/dismiss';
import { t } from '../i18n/catalogue';
import type { UiLanguage } from '../i18n/types';
import type { RemoteConfigModel } from '../services/remoteConfig';
import { modelVendor, type ModelVendor } from './modelMenu';

export interface ModelMenuProps {
  lang: UiLanguage;
  models: readonly RemoteConfigModel[];
  selectedModelId: string | null;
  onChange: (modelId: string | null) => void;
}

const VENDOR_MARK: Record<ModelVendor | 'auto', string> = {
  auto: '✦', anthropic: 'A', deepseek: 'D', gemini: 'G', kimi: 'K', minimax: 'M', qwen: 'Q', zhipu: 'Z', openai: 'O', generic: '•',
};

function VendorIcon({ vendor }: { vendor: ModelVendor | 'auto' }) {
  return (
    <span className={`model-vendor-icon vendor-${vendor}`} data-vendor={vendor} aria-hidden="true">
      {VENDOR_MARK[vendor]}
    </span>
  );
}

// The conversation's model: "Auto" first, then the models the remote configuration offers.
export function ModelMenu({ lang, models, selectedModelId, onChange }: ModelMenuProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLSpanElement | null>(null);
  useMenu(root, open, () => setOpen(false));
  const selected = models.find((model) => model.id === selectedModelId) ?? null;
  const label = selected ? selected.name : t('composer.model.auto', lang);
  const pick = (id: string | null) => {
    onChange(id);
    setOpen(false);
  };
  return (
    <span className="model-menu" ref={root}>
      <button type="button" className="model-button" title={t('composer.model.title', lang)} aria-label={t('composer.model.title', lang)}
        aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <VendorIcon vendor={selected ? modelVendor(selected.id) : 'auto'} />
        <span className="model-button-label">{label}</span>
      </button>
      {open && (
        <div className="model-menu-list" role="menu">
          <button type="button" role="menuitemradio" aria-checked={selected === null} onClick={() => pick(null)}>
            <VendorIcon vendor="auto" />
            <span className="model-name">{t('composer.model.auto', lang)}</span>
            <span className="chip model-recommended">{t('composer.model.recommended', lang)}</span>
            <span className="model-detail">{t('composer.model.autoDescription', lang)}</span>
          </button>
          {models.map((model) => (
            <button key={model.id} type="button" role="menuitemradio" aria-checked={model.id === selected?.id} onClick={() => pick(model.id)}>
              <VendorIcon vendor={modelVendor(model.id)} />
              <span className="model-name">{model.name}</span>
              <span className="model-detail">{model.id}</span>
            </button>
          ))}
        </div>
      )}
    </span>
  );
}

import { For, Show, createSignal, onMount } from "solid-js";
import { t } from "../../i18n";
import { useProviderSections } from "../providerSectionStores";
import {
  SettingsCard,
  SettingsError,
  SettingsLoading,
  SettingsSwitch,
  SettingsTag,
  SettingsTextInput,
  SmallButton,
} from "../widgets";
import type { Bank, FoundUser, Member } from "./memoryBanks";
import { PERSONAL_BANK, bankLabel, createConfirmation, currentBankName } from "./memoryRules";

/** The cloud memory's banks: recall set, members and invitations, export, import and delete. */
export function BanksPanel() {
  const { banks, memory, clock } = useProviderSections();
  const [newId, setNewId] = createSignal("");
  const [panel, setPanel] = createSignal<string>();
  const current = () => currentBankName(memory.config());
  onMount(() => void banks.load());
  let fileInput!: HTMLInputElement;

  const name = (bank: Bank) =>
    bankLabel(bank.id) === PERSONAL_BANK ? t("settings.memory.hs.banks.personalBank") : bankLabel(bank.id);

  const importFile = async (file: File | undefined) => {
    if (!file) return;
    await banks.importInto(current(), await file.text());
    fileInput.value = "";
  };

  const row = (bank: Bank, own: boolean) => {
    const confirmDelete = createConfirmation(clock);
    return (
      <div class="tond-bank" data-bank={bank.id}>
        <div class="tond-bank-head">
          <span class="tond-provider-name">{name(bank)}</span>
          <Show when={bank.mission}>
            <span class="tond-provider-note">{bank.mission}</span>
          </Show>
          <Show when={!own && bank.owner}>
            <SettingsTag>{t("settings.memory.hs.banks.sharedFrom", { name: bank.owner ?? "" })}</SettingsTag>
            <SettingsTag>{t(`settings.memory.hs.banks.role.${bank.role ?? "read"}`)}</SettingsTag>
          </Show>
          <span class="tond-provider-spacer" />
          <SettingsSwitch
            checked={banks.recallSet().includes(bank.id)}
            title={t("settings.memory.hs.banks.recallToggle")}
            onChange={() => void banks.toggleRecall(bank.id)}
          />
          <Show when={bank.kind === "shared"}>
            <SmallButton onClick={() => setPanel(panel() === bank.id ? undefined : bank.id)}>
              {own ? t("settings.memory.hs.banks.invite") : t("settings.memory.hs.banks.members")}
            </SmallButton>
          </Show>
          <SmallButton busy={banks.busy() === "export"} onClick={() => void banks.exportBank(bank.id)}>
            {t("settings.memory.hs.banks.export")}
          </SmallButton>
          <Show when={own && bank.kind === "shared"}>
            <SmallButton
              variant="danger"
              onClick={() => confirmDelete.press() && void banks.remove(bank.id, current())}
            >
              {confirmDelete.armed()
                ? t("settings.memory.hs.banks.deleteConfirm")
                : t("settings.memory.hs.banks.delete")}
            </SmallButton>
          </Show>
        </div>
        <Show when={panel() === bank.id}>
          <MembersPanel bank={bank} own={own} />
        </Show>
      </div>
    );
  };

  return (
    <div class="tond-banks" data-testid="memory-banks">
      <div class="tond-pool-title">{t("settings.memory.hs.banks.title")}</div>
      <div class="tond-provider-note">{t("settings.memory.hs.banks.recallSetTip")}</div>
      <Show
        when={banks.state() !== "error"}
        fallback={
          <SettingsError message={t("settings.memory.hs.banks.loadFailed")} onRetry={() => void banks.load()} />
        }
      >
        <Show when={banks.state() === "ready"} fallback={<SettingsLoading />}>
          <SettingsCard>
            <For each={banks.own()}>{(bank) => row(bank, true)}</For>
            <For each={banks.shared()}>{(bank) => row(bank, false)}</For>
          </SettingsCard>
          <div class="tond-bank-actions">
            <SettingsTextInput
              value={newId()}
              placeholder={t("settings.memory.hs.banks.createPlaceholder")}
              onInput={setNewId}
            />
            <SmallButton
              busy={banks.busy() === "create"}
              onClick={() => void banks.create(newId()).then(() => setNewId(""))}
            >
              {t("settings.memory.hs.banks.createShared")}
            </SmallButton>
            <span class="tond-provider-spacer" />
            <SmallButton
              title={t("settings.memory.hs.banks.importTip")}
              busy={banks.busy() === "import"}
              onClick={() => fileInput.click()}
            >
              {t("settings.memory.hs.banks.import")}
            </SmallButton>
            <input
              ref={fileInput}
              type="file"
              accept="application/json,.json"
              hidden
              onChange={(e) => void importFile(e.currentTarget.files?.[0])}
            />
          </div>
        </Show>
      </Show>
    </div>
  );
}

function MembersPanel(props: { bank: Bank; own: boolean }) {
  const { banks } = useProviderSections();
  const [members, setMembers] = createSignal<{ owner: string; members: Member[] }>();
  const [phone, setPhone] = createSignal("");
  const [found, setFound] = createSignal<FoundUser>();
  const [role, setRole] = createSignal<"read" | "write">("read");
  const reload = async () => setMembers(await banks.members(props.bank.id));
  onMount(() => void reload());

  return (
    <div class="tond-bank-members">
      <Show when={members()}>
        {(list) => (
          <>
            <div class="tond-provider-note">
              {t("settings.memory.hs.banks.owner")}：{list().owner}
            </div>
            <For each={list().members}>
              {(member) => (
                <div class="tond-bank-member">
                  <span>{member.userId}</span>
                  <SettingsTag>
                    {t(`settings.memory.hs.banks.role.${member.role === "write" ? "write" : "read"}`)}
                  </SettingsTag>
                  <Show when={member.pending}>
                    <SettingsTag>{t("settings.memory.hs.banks.memberPending")}</SettingsTag>
                  </Show>
                  <Show when={props.own}>
                    <SmallButton
                      variant="danger"
                      onClick={() =>
                        void banks.revoke(props.bank.id, member.userId).then((ok) => {
                          if (ok) void reload();
                        })
                      }
                    >
                      {t("settings.memory.hs.banks.revoke")}
                    </SmallButton>
                  </Show>
                </div>
              )}
            </For>
          </>
        )}
      </Show>
      <Show when={props.own}>
        <div class="tond-bank-invite">
          <SettingsTextInput
            value={phone()}
            placeholder={t("settings.memory.hs.banks.invitePhonePlaceholder")}
            onInput={setPhone}
          />
          <SmallButton onClick={() => void banks.lookup(phone()).then(setFound)}>
            {t("settings.memory.hs.banks.lookup")}
          </SmallButton>
          <Show when={found()}>
            {(user) => (
              <>
                <span>{t("settings.memory.hs.banks.foundUser", { name: user().name })}</span>
                <select
                  class="tond-settings-input"
                  value={role()}
                  onChange={(e) => setRole(e.currentTarget.value as "read" | "write")}
                >
                  <option value="read">{t("settings.memory.hs.banks.role.read")}</option>
                  <option value="write">{t("settings.memory.hs.banks.role.write")}</option>
                </select>
                <SmallButton
                  variant="primary"
                  onClick={() =>
                    void banks.invite(props.bank.id, user(), role()).then((ok) => {
                      if (!ok) return;
                      setFound(undefined);
                      setPhone("");
                      void reload();
                    })
                  }
                >
                  {t("settings.memory.hs.banks.invite")}
                </SmallButton>
              </>
            )}
          </Show>
        </div>
      </Show>
    </div>
  );
}

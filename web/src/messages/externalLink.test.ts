import { describe, expect, it, vi } from "vitest";
import { externalLinkHost, guardedOpen } from "./externalLink";

describe("external link guard", () => {
  it.each<[string, unknown, string | undefined]>([
    ["a plain https link", "https://files.example.com/a?b=1#c", "files.example.com"],
    [":443 shows the bare host", "https://Files.Example.com:443/a", "files.example.com"],
    ["a host ending in internal", "https://wiki.corp.internal/a", undefined],
    ["a host ending in localhost", "https://app.localhost/", undefined],
    ["port 8443", "https://files.example.com:8443/a", undefined],
    ["http", "http://files.example.com/a", undefined],
    ["a single label", "https://intranet/", undefined],
    ["a numeric last label", "https://10.0.0.1/", undefined],
    ["a backslash", "https://files.example.com\\@evil.example/", undefined],
    ["a space", "https://files.example.com/a b", undefined],
    ["a control character", "https://files.example.com/a\u0007", undefined],
    ["%zz", "https://files.example.com/%zz", undefined],
    ["a valid escape", "https://files.example.com/%41", "files.example.com"],
    ["user info", "https://me@files.example.com/", undefined],
    ["a label with an outer hyphen", "https://-files.example.com/", undefined],
    ["4,096 bytes", "https://files.example.com/" + "a".repeat(4_096 - 26), "files.example.com"],
    ["4,097 bytes", "https://files.example.com/" + "a".repeat(4_097 - 26), undefined],
    ["4,097 bytes in fewer characters", "https://files.example.com/" + "é".repeat(2_036), undefined],
    ["a lone surrogate", "https://files.example.com/\ud800", undefined],
    ["not a text", 42, undefined],
  ])("%s", (_name, url, host) => {
    expect(externalLinkHost(url)).toBe(host);
  });

  it("asks with the host, opens only on yes, and cancels when the signed-in identity changed meanwhile", async () => {
    let who = "a";
    const open = vi.fn(async () => undefined);
    const confirm = vi.fn(async () => true);
    const deps = { confirm, open, identity: () => who };
    expect(await guardedOpen("https://files.example.com:443/x", deps)).toBe("opened");
    expect(confirm).toHaveBeenCalledWith("files.example.com");
    expect(open).toHaveBeenCalledWith("https://files.example.com:443/x");

    confirm.mockImplementationOnce(async () => {
      who = "b";
      return true;
    });
    expect(await guardedOpen("https://files.example.com/y", deps)).toBe("cancelled");
    confirm.mockResolvedValueOnce(false);
    expect(await guardedOpen("https://files.example.com/z", deps)).toBe("cancelled");
    expect(await guardedOpen("https://files.example.com:8443/z", deps)).toBe("failed");
    expect(open).toHaveBeenCalledTimes(1);
    expect(confirm).toHaveBeenCalledTimes(3);
  });
});

#!/usr/bin/env python3
# Splits src/D3DApplication and include/Engine/D3DApplication into the
# framework floor and the screensaver floor; rewrites includes. Run at repo root.
import os,re,subprocess,glob
FW_SRC={'D3DApplication','D3DApplicationDevice','D3DApplicationLoop','D3DApplicationPower','D3DApplicationUsageReport',
 'D3DUtils','DesktopOverlayRenderer','DesktopWindows','DisplayDevice','DisplayList','FrameLimiter','MonitorPower',
 'PowerSystem','RenderToDesktop','SystemReport','WallpaperRendering','PictureFade'}
FW_PUBLIC_FROM_SRC={'DesktopWindows.h','RenderToDesktop.h','DesktopRenderer.h','DesktopOverlayRenderer.h'}
FW_INC={'D3DApplication.h','D3DUtils.h','DisplayDevice.h','DisplayList.h','FrameLimiter.h','MonitorPower.h','WallpaperOutput.h','PictureFade.h'}
def git(*a): subprocess.check_call(['git']+list(a))
for d in ['src/Framework','src/Screensaver','include/Engine/Framework','include/Engine/Screensaver']:
    os.makedirs(d,exist_ok=True)
where={}   # old include spelling -> new include spelling
for f in sorted(os.listdir('src/D3DApplication')):
    base,ext=os.path.splitext(f)
    if ext=='.cpp':
        dest='src/Framework' if base in FW_SRC else 'src/Screensaver'
        git('mv','src/D3DApplication/'+f,dest+'/'+f)
    elif ext=='.h':
        if f in FW_PUBLIC_FROM_SRC:
            git('mv','src/D3DApplication/'+f,'include/Engine/Framework/'+f); where['D3DApplication/'+f]='Engine/Framework/'+f
        elif base in FW_SRC:
            git('mv','src/D3DApplication/'+f,'src/Framework/'+f); where['D3DApplication/'+f]='Framework/'+f
        else:
            git('mv','src/D3DApplication/'+f,'src/Screensaver/'+f); where['D3DApplication/'+f]='Screensaver/'+f
for f in sorted(os.listdir('include/Engine/D3DApplication')):
    dest='Framework' if f in FW_INC else 'Screensaver'
    git('mv','include/Engine/D3DApplication/'+f,'include/Engine/%s/%s'%(dest,f))
    where['Engine/D3DApplication/'+f]='Engine/%s/%s'%(dest,f)
files=subprocess.check_output(['git','ls-files'],text=True).split('\n')
pat=re.compile(r'((?:Engine/)?D3DApplication/\w+\.h)')
for f in files:
    if not f or not os.path.isfile(f) or not re.search(r'\.(cpp|h|cmake|txt|md|py|sh|rc|in)$',f): continue
    try: s=open(f,encoding='utf-8').read()
    except Exception: continue
    n=pat.sub(lambda m: where.get(m.group(1),m.group(1)),s)
    if n!=s: open(f,'w',encoding='utf-8').write(n)
print('moved',len(where))
